/*
 * Fills itself with a scaffold around an empty body, built with the label's desktop text even when
 * the mobile layout is in use.
 */
#include "views/shell/PagePlaceholder.h"

#include "views/shell/Navigation.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"

using namespace Qt::StringLiterals;

PagePlaceholder::PagePlaceholder(PageLabel label, QWidget *parent)
    : QWidget(parent)
    , m_label(label)
{
    auto *body = new QWidget;
    body->setObjectName(u"placeholderBody"_s);
    auto *scaffold = new BaseScaffold(melvoraNavLabel(label, true), body, {}, this);
    fillWith(this, scaffold);
}
