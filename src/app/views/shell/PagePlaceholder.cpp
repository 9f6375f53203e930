#include "views/shell/PagePlaceholder.h"

#include <QVBoxLayout>

#include "views/shell/Navigation.h"
#include "widgets/CommonScaffold.h"

using namespace Qt::StringLiterals;

PagePlaceholder::PagePlaceholder(PageLabel label, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *body = new QWidget;
    body->setObjectName(u"placeholderBody"_s);
    auto *scaffold = new BaseScaffold(melvoraNavLabel(label, true), body, {}, this);
    layout->addWidget(scaffold);
}
