/*
 * Builds frameless scroll areas, the second with the fills of viewport and content off.
 */
#include "widgets/ScrollAreas.h"

#include <QScrollArea>

QScrollArea *framelessScroll()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    return scroll;
}

QScrollArea *seeThroughScroll(QWidget *content)
{
    QScrollArea *scroll = framelessScroll();
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // Must follow setWidget, which turns this fill on.
    content->setAutoFillBackground(false);
    return scroll;
}
