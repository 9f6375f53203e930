/*
 * Wraps content in a frameless scroll area with the background fills off.
 */
#include "widgets/SeeThroughScroll.h"

#include <QScrollArea>

QScrollArea *seeThroughScroll(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget turns this on, so it is cleared afterwards.
    content->setAutoFillBackground(false);
    return scroll;
}
