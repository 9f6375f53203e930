/*
 * Builds a placeholder page: an empty, named body inside a titled scaffold, returned without a
 * parent of its own.
 */
#include "widgets/StandInPage.h"

#include <QWidget>

#include "widgets/CommonScaffold.h"

using namespace Qt::StringLiterals;

QWidget *standInPage(const QString &title)
{
    auto *body = new QWidget;
    body->setObjectName(u"pendingPageBody"_s);
    auto *page = new BaseScaffold(title, body);
    page->setObjectName(u"pendingPage"_s);
    return page;
}
