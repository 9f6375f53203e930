#pragma once

#include <QVBoxLayout>
#include <QWidget>

/// Lays `child` into `owner` edge to edge, as its only content.
inline void fillWith(QWidget *owner, QWidget *child)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}
