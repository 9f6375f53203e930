#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "widgets/ListItem.h"

/// A settings row that follows a value and shows a list row built anew
/// whenever that value changes.
class WatchedRow : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WatchedRow)

public:
    explicit WatchedRow(const QString &objectName = {}, QWidget *parent = nullptr);

    [[nodiscard]] ListItem *item() const { return m_item; }
    /// Takes `item` as the row's content, replacing the one before.
    void setItem(ListItem *item);
    /// A listener that shows `build(value)` as the row's content.
    template <class B> auto rebuilding(B build)
    {
        return [this, build = std::move(build)](const auto &value) { setItem(build(value)); };
    }
    /// Keeps `subscription`, whatever calls the row's listener, for as long
    /// as the row lives; a later one replaces it.
    template <class S> void keep(S subscription) { m_subscription = std::make_shared<S>(std::move(subscription)); }

    /// A switch on `value` for this row's next list row: a toggle calls
    /// `change`, then the switch shows what `current` reads, so a refused
    /// or rewritten change leaves it at the stored value.
    [[nodiscard]] std::shared_ptr<SwitchDelegate> followingSwitch(
        bool value, std::function<void(bool)> change, std::function<bool()> current);

private:
    ListItem *m_item = nullptr;
    std::shared_ptr<void> m_subscription;
};
