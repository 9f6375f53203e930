#include "views/advanced/SettingRows.h"

#include "l10n/AppLocalizations.h"
#include "widgets/InputEditorPages.h"

using namespace Qt::StringLiterals;

WatchedSettingRow::WatchedSettingRow(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void WatchedSettingRow::setItem(ListItem *item)
{
    if (m_item) {
        // The old row may be the sender of the change that replaces it.
        m_item->hide();
        m_item->deleteLater();
    }
    m_item = item;
    layout()->addWidget(item);
}

namespace SettingRows
{
    ListItem *row(const QString &title, const std::optional<QString> &subtitle,
        std::shared_ptr<const Delegate> delegate, const QString &objectName)
    {
        ListItem::Props props;
        props.title = ListItem::titleText(title);
        if (subtitle)
            props.subtitle = ListItem::subtitleText(*subtitle);
        auto *item = new ListItem(props, std::move(delegate));
        item->setObjectName(objectName);
        return item;
    }

    ListItem *switchRow(const QString &title, const std::optional<QString> &subtitle, bool value,
        std::function<void(bool)> change, const QString &objectName)
    {
        auto delegate = std::make_shared<SwitchDelegate>();
        delegate->value = value;
        delegate->onChanged = std::move(change);
        return row(title, subtitle, delegate, objectName);
    }

    TextValidator notEmpty(const QString &label)
    {
        return [label](const QString &text) -> std::optional<QString> {
            if (text.isEmpty())
                return AppLocalizations::current().emptyTip(label);
            return std::nullopt;
        };
    }

    ListItem *inputRow(const QString &title, const std::optional<QString> &subtitle, const QString &value,
        std::function<void(QString)> change, const QString &objectName, std::optional<QString> resetValue)
    {
        auto delegate = std::make_shared<InputDelegate>();
        delegate->title = title;
        delegate->value = value;
        delegate->validator = notEmpty(title);
        delegate->resetValue = std::move(resetValue);
        delegate->onChanged = [change = std::move(change)](const std::optional<QString> &text) {
            if (text)
                change(*text);
        };
        return row(title, subtitle, delegate, objectName);
    }

    ListItem *listRow(const QString &title, const std::optional<QString> &subtitle, const QStringList &items,
        std::function<void(QStringList)> change, const QString &objectName)
    {
        auto delegate = std::make_shared<OpenDelegate>();
        delegate->widget = [title, items]() -> QWidget * {
            auto *page = new ListInputPage(title, items);
            page->setObjectName(u"listInputPage"_s);
            return page;
        };
        delegate->onChanged = [change = std::move(change)](const QVariant &result) {
            if (result.canConvert<QStringList>())
                change(result.toStringList());
        };
        return row(title, subtitle, delegate, objectName);
    }
}
