/*
 * Drains a layout from the front, deleting each item at once but its widget later.
 */
#include "widgets/LayoutClear.h"

#include <QLayout>
#include <QWidget>

void clearLayoutLater(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}
