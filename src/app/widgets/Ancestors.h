#pragma once

#include <QWidget>

/// The nearest ancestor of `widget` (itself excluded) that is a T, or nullptr.
template <class T> T *nearestAncestor(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *hit = qobject_cast<T *>(w))
            return hit;
    }
    return nullptr;
}

/// `widget` itself when it is a T, else its nearest ancestor that is one, or nullptr.
template <class T> T *selfOrAncestor(const QWidget *widget)
{
    if (auto *hit = qobject_cast<T *>(const_cast<QWidget *>(widget)))
        return hit;
    return nearestAncestor<T>(widget);
}
