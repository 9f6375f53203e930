#include "views/toolpages/ToolPageLayout.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/CommonScaffold.h"
#include "widgets/LayoutClear.h"
#include "widgets/SettingRow.h"

QWidget *ToolPageLayout::contentHolder(const QString &name)
{
    auto *holder = new QWidget;
    holder->setObjectName(name);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return holder;
}

void ToolPageLayout::replaceContent(QWidget *holder, QWidget *content)
{
    clearLayoutLater(holder->layout());
    holder->layout()->addWidget(content);
}

void ToolPageLayout::fillWith(QWidget *owner, QWidget *page)
{
    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
}

void ToolPageLayout::fillWithScrollingPage(
    QWidget *owner, const QString &title, const ScrollColumn &body, const QString &pageName)
{
    auto *page = new BaseScaffold(title, body.scroll);
    page->setObjectName(pageName);
    fillWith(owner, page);
}

ListItem *ToolPageLayout::switchRow(
    const QString &title, bool value, std::function<void(bool)> change, const QString &objectName, QWidget *leading)
{
    auto delegate = std::make_shared<SwitchDelegate>();
    delegate->value = value;
    delegate->onChanged = std::move(change);
    return settingRow(title, std::nullopt, delegate, objectName, leading);
}
