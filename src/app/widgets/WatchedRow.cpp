/*
 * Holds one list row at a time in a layout without margins, and makes switch delegates that read
 * the stored value back after a toggle.
 */
#include "widgets/WatchedRow.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVBoxLayout>

#include "widgets/ListItem.h"

WatchedRow::WatchedRow(const QString &objectName, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void WatchedRow::setItem(ListItem *item)
{
    if (m_item) {
        // The old row may be the sender of the change that replaces it.
        m_item->hide();
        m_item->deleteLater();
    }
    m_item = item;
    layout()->addWidget(item);
}

std::shared_ptr<SwitchDelegate> WatchedRow::followingSwitch(
    bool value, std::function<void(bool)> change, std::function<bool()> current)
{
    auto delegate = std::make_shared<SwitchDelegate>();
    delegate->value = value;
    const QPointer<WatchedRow> holder(this);
    // `change` may replace the item or destroy the row, so both are looked up only afterwards. If
    // it refuses to switch on, current() still reads false and the switch goes back. `change` may
    // be empty, `current` must be callable.
    delegate->onChanged = [holder, change = std::move(change), current = std::move(current)](bool next) {
        if (change)
            change(next);
        if (holder && holder->item() && holder->item()->control())
            holder->item()->control()->setChecked(current());
    };
    return delegate;
}
