#pragma once

#include <QLayout>
#include <QString>
#include <QWidget>

#include "widgets/LayoutClear.h"

class CommonScaffold;
class QVBoxLayout;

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
