#pragma once

#include <QLayout>
#include <QWidget>

/// Empties `layout`. Its widgets go once the event loop is back: one of them
/// may be the sender of what asked for this.
inline void clearLayoutLater(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

/// Replaces the content of a section with a fresh layout of type `L`.
template <typename L> L *freshLayout(QWidget *section)
{
    if (QLayout *old = section->layout()) {
        clearLayoutLater(old);
        delete old;
    }
    auto *layout = new L(section);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}
