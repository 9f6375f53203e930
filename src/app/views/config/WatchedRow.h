#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "providers/StateContainer.h"

class ListItem;
struct SwitchDelegate;

/// A settings row that follows a value in the state and shows a list row
/// built anew whenever that value changes.
class WatchedRow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WatchedRow)

public:
    explicit WatchedRow(const QString &objectName = {}, QWidget *parent = nullptr);

    [[nodiscard]] ListItem *item() const { return m_item; }
    /// Takes `item` as the row's content, replacing the one before.
    void setItem(ListItem *item);
    /// Keeps the subscription that rebuilds the row for as long as the row lives.
    void keep(StateSubscription subscription) { m_subscription = std::move(subscription); }

    /// A switch on `value` for this row's next list row: a toggle calls
    /// `change`, then the switch shows what `current` reads, so a refused
    /// or rewritten change leaves it at the stored value.
    [[nodiscard]] std::shared_ptr<SwitchDelegate> followingSwitch(
        bool value, std::function<void(bool)> change, std::function<bool()> current);

private:
    ListItem *m_item = nullptr;
    StateSubscription m_subscription;
};
