#pragma once

#include <QCoroTask>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include "models/Rule.h"
#include "providers/StateContainer.h"

class GlobalState;
class QWidget;
class RuleListNotifier;
class RuleListView;

/// The selection of a stored rule list and the actions over it. The selected
/// ids live under a key of their own in the items container; while some are
/// selected the actions are delete and select all, otherwise add.
class RuleSelectionHeader final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RuleSelectionHeader)

public:
    /// `rules` reaches the stored rules the list shows; `buttonStem` names the
    /// action buttons ("Rule": deleteSelectedRulesButton, selectAllRulesButton
    /// and addRuleButton). Takes over the list's selection, info and move
    /// callbacks.
    RuleSelectionHeader(RuleListView *list, StateContainer *container, GlobalState *global,
        std::function<RuleListNotifier &(StateContainer &)> rules, QString buttonStem, QObject *parent);
    ~RuleSelectionHeader() override;

    /// What the add button does.
    std::function<void()> onAdd;
    /// Puts the actions in place of the ones placed before.
    std::function<void(const QList<QWidget *> &actions)> placeActions;

    /// Follows the selection from now on, placing the first actions.
    void start();

    /// The key of this selection in the items container.
    [[nodiscard]] const QString &selectionKey() const { return m_selectionKey; }
    [[nodiscard]] QSet<RuleId> selection() const;
    void setSelection(const QSet<RuleId> &ids);
    void toggleSelected(RuleId id);
    /// Selects every rule, or none when every rule was selected.
    void selectAll();
    /// Asks, then deletes the selected rules.
    QCoro::Task<> deleteSelected();
    /// Moves a rule as a drop reports it; a failure is logged.
    void moveRule(int oldIndex, int newIndex);
    /// The rule dialog for `rule` (a new rule, drawing its id from `newId`,
    /// when absent); stores what it returns.
    QCoro::Task<> openRuleDialog(std::optional<Rule> rule, std::function<qint64()> newId);

private:
    void rebuildActions(bool selecting);

    RuleListView *m_list;
    StateContainer *m_container;
    GlobalState *m_global;
    std::function<RuleListNotifier &(StateContainer &)> m_rules;
    QString m_buttonStem;
    QString m_selectionKey;
    std::optional<bool> m_selecting;
    StateSubscription m_subscription;
};
