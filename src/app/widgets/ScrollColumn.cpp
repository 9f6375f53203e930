/*
 * Assembles a frameless scroll area, its content widget and a column layout, and returns all three
 * pointers.
 */
#include "widgets/ScrollColumn.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/ScrollAreas.h"

ScrollColumn scrollColumn(const QMargins &margins, int spacing, QWidget *parent)
{
    ScrollColumn made;
    made.scroll = framelessScroll();
    made.scroll->setParent(parent);
    made.content = new QWidget;
    made.column = new QVBoxLayout(made.content);
    made.column->setContentsMargins(margins);
    made.column->setSpacing(spacing);
    // The layout is already in place, as setWidget requires.
    made.scroll->setWidget(made.content);
    return made;
}
