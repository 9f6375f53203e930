#pragma once

#include <QCoroTask>

#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "models/Rule.h"
#include "providers/StateContainer.h"

class CommonScaffold;
class GlobalState;
class QStackedLayout;
class RuleListView;

/// What the global added rules page works with.
struct AddedRulesViewServices
{
    StateContainer *container = nullptr;
    GlobalState *global = nullptr;
    /// Draws the id of a new rule.
    std::function<qint64()> newId;
    /// Re-applies the current profile's rules, forced (on every leave).
    std::function<void()> reapplyRulesSoon;
};

/// "Added rules": the user's own rules kept apart from any profile, in their
/// stored order; add, edit, drag, select, select all and delete.
class AddedRulesView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddedRulesView)

public:
    explicit AddedRulesView(AddedRulesViewServices services, QWidget *parent = nullptr);
    ~AddedRulesView() override;

    [[nodiscard]] QSet<RuleId> selection() const;
    [[nodiscard]] RuleListView *list() const { return m_list; }

    void toggleSelected(RuleId id);
    /// Selects every rule, or none when every rule was selected.
    void selectAll();
    /// Asks, then deletes the selected rules.
    QCoro::Task<> deleteSelected();
    /// The rule dialog for `rule` (a new rule when absent); stores what it returns.
    QCoro::Task<> openRuleDialog(std::optional<Rule> rule);
    /// A back gesture: clears a selection and stays, else schedules the
    /// re-application and lets the page go.
    bool handleBack();

private:
    void setSelection(const QSet<RuleId> &ids);
    void rebuildActions(bool selecting);

    AddedRulesViewServices m_services;
    QString m_selectionKey;
    CommonScaffold *m_scaffold;
    RuleListView *m_list;
    QWidget *m_empty;
    QStackedLayout *m_stack;
    std::optional<bool> m_actionsSelecting;
    std::vector<StateSubscription> m_subscriptions;
};
