/*
 * Builds the common frame of a detection page: a scroll column becomes the scaffold's body, the
 * scaffold fills the page, and the caller gets the column to add its own widgets to.
 */
#include "views/detection/DetectionLayouts.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/ScrollColumn.h"

using namespace Qt::StringLiterals;

QVBoxLayout *detectionPageColumn(QWidget *page, CommonScaffold *scaffold, const QString &name)
{
    const ScrollColumn made = scrollColumn(QMargins(16, 16, 16, 16));
    made.content->setObjectName(name + u"Content"_s);
    made.scroll->setObjectName(name + u"Scroll"_s);
    made.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scaffold->setBody(made.scroll);
    fillWith(page, scaffold);
    return made.column;
}
