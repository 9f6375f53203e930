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
class RuleListBody;
class RuleListView;
class RuleSelectionHeader;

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

    [[nodiscard]] RuleListView *list() const { return m_list; }
    [[nodiscard]] RuleSelectionHeader *ruleSelection() const { return m_selection; }

    /// The rule dialog for `rule` (a new rule when absent); stores what it returns.
    QCoro::Task<> openRuleDialog(std::optional<Rule> rule);
    /// A back gesture: clears a selection and stays, else schedules the
    /// re-application and lets the page go.
    bool handleBack();

private:
    AddedRulesViewServices m_services;
    CommonScaffold *m_scaffold;
    RuleListView *m_list;
    RuleListBody *m_body = nullptr;
    RuleSelectionHeader *m_selection = nullptr;
    std::vector<StateSubscription> m_subscriptions;
};
