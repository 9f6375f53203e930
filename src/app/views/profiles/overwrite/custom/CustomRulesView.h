#pragma once

#include <QCoroTask>

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>
#include <vector>

#include "models/Rule.h"
#include "providers/StateContainer.h"
#include "views/profiles/overwrite/custom/CustomContent.h"

class CommonScaffold;
class QStackedLayout;
class RuleListView;
class RuleEditorSheet;

/// "Rule": the custom rules of one profile. Select, select all and delete,
/// drag to reorder, and the rule editor sheet to add or edit one.
class CustomRulesView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CustomRulesView)

public:
    CustomRulesView(CustomOverrideServices services, ProfileId profileId, QWidget *parent = nullptr);
    ~CustomRulesView() override;

    [[nodiscard]] ProfileId profileId() const { return m_profileId; }
    [[nodiscard]] const QString &selectionKey() const { return m_selectionKey; }
    [[nodiscard]] QSet<RuleId> selection() const;
    [[nodiscard]] RuleListView *list() const { return m_list; }
    /// True when the rule is marked invalid (unknown target or sub-rule).
    [[nodiscard]] bool isInvalid(const Rule &rule) const;

    void toggleSelected(RuleId id);
    /// Selects every rule, or none when every rule was selected.
    void selectAll();
    /// Asks, then deletes the selected rules.
    QCoro::Task<> deleteSelected();
    /// Opens the editor sheet for `rule`, or for a new rule.
    RuleEditorSheet *openEditor(std::optional<Rule> rule);
    /// Moves a rule as a drop reports it (the new index counts the moved row).
    void moveRule(int oldIndex, int newIndex);

private:
    void setSelection(const QSet<RuleId> &ids);
    void rebuildActions(bool selecting);

    CustomOverrideServices m_services;
    ProfileId m_profileId;
    QString m_selectionKey;
    CommonScaffold *m_scaffold;
    RuleListView *m_list;
    QWidget *m_empty;
    QStackedLayout *m_bodyStack;
    std::optional<bool> m_selecting;
    TextSet m_ruleTargets;
    TextSet m_subRules;
    std::vector<StateSubscription> m_subscriptions;
};
