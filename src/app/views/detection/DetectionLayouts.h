#pragma once

#include <QLayout>
#include <QString>
#include <QWidget>

class CommonScaffold;
class QVBoxLayout;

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

/// The column of a detection page's content, 16 px in from every edge: it
/// scrolls vertically as the body of `scaffold`, which fills `page`. The
/// content and its scroll area are named `name` + "Content" and + "Scroll".
[[nodiscard]] QVBoxLayout *detectionPageColumn(QWidget *page, CommonScaffold *scaffold, const QString &name);
