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
class RuleListBody;
class RuleListView;
class RuleEditorSheet;
class RuleSelectionHeader;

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
    [[nodiscard]] RuleListView *list() const { return m_list; }
    [[nodiscard]] RuleSelectionHeader *ruleSelection() const { return m_selection; }
    /// True when the rule is marked invalid (unknown target or sub-rule).
    [[nodiscard]] bool isInvalid(const Rule &rule) const;

    /// Opens the editor sheet for `rule`, or for a new rule.
    RuleEditorSheet *openEditor(std::optional<Rule> rule);

private:
    CustomOverrideServices m_services;
    ProfileId m_profileId;
    CommonScaffold *m_scaffold;
    RuleListView *m_list;
    RuleListBody *m_body = nullptr;
    RuleSelectionHeader *m_selection = nullptr;
    TextSet m_ruleTargets;
    TextSet m_subRules;
    std::vector<StateSubscription> m_subscriptions;
};
