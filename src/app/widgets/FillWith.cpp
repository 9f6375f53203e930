/*
 * Adds a child to the owner's column layout; an existing QVBoxLayout is reused with its margins
 * and spacing untouched.
 */
#include "widgets/FillWith.h"

#include <QVBoxLayout>
#include <QWidget>

QVBoxLayout *fillWith(QWidget *owner, QWidget *child)
{
    auto *layout = qobject_cast<QVBoxLayout *>(owner->layout());
    if (!layout) {
        layout = new QVBoxLayout(owner);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    if (child)
        layout->addWidget(child);
    return layout;
}
