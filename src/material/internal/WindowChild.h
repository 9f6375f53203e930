#pragma once

#include <QString>
#include <QWidget>

namespace material
{
    /// The one T of the widget's window, found by its object name among the
    /// window's direct children, or made by `make` from the window on first use.
    template <typename T, typename Make> T *windowChild(QWidget *widget, const QString &name, Make make)
    {
        if (!widget)
            return nullptr;
        QWidget *window = widget->window();
        if (auto *found = window->findChild<T *>(name, Qt::FindDirectChildrenOnly))
            return found;
        return make(window);
    }
}
