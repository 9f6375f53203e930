/*
 * Builds the shared frame of the tool pages: a named holder whose single content widget can be
 * swapped, and a titled scaffold around a ready scroll column.
 */
#include "views/toolpages/ToolPageLayout.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/LayoutClear.h"

QWidget *ToolPageLayout::contentHolder(const QString &name)
{
    auto *holder = new QWidget;
    holder->setObjectName(name);
    fillWith(holder);
    return holder;
}

void ToolPageLayout::replaceContent(QWidget *holder, QWidget *content)
{
    // `holder` must already have a layout; it is used unchecked.
    clearLayoutLater(holder->layout());
    holder->layout()->addWidget(content);
}

void ToolPageLayout::fillWithScrollingPage(
    QWidget *owner, const QString &title, const ScrollColumn &body, const QString &pageName)
{
    auto *page = new BaseScaffold(title, body.scroll);
    page->setObjectName(pageName);
    fillWith(owner, page);
}
