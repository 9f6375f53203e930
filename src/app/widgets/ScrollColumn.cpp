#include "widgets/ScrollColumn.h"

#include <QScrollArea>
#include <QVBoxLayout>

QScrollArea *framelessScroll(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    if (content)
        scroll->setWidget(content);
    return scroll;
}

QScrollArea *seeThroughScroll(QWidget *content)
{
    QScrollArea *scroll = framelessScroll(content);
    // setWidget() turns the content's background filling on.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

ScrollColumn scrollColumn(const QMargins &margins, int spacing, QWidget *parent)
{
    ScrollColumn made;
    made.scroll = framelessScroll(nullptr, parent);
    made.content = new QWidget;
    made.column = new QVBoxLayout(made.content);
    made.column->setContentsMargins(margins);
    made.column->setSpacing(spacing);
    made.scroll->setWidget(made.content);
    return made;
}
