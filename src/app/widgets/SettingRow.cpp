/*
 * Builds list rows for settings. The text and switch forms both end in the first overload, which
 * fills the row's properties and hands over the delegate.
 */
#include "widgets/SettingRow.h"

#include "controls/IconView.h"

ListItem *settingRow(const QString &title, QWidget *subtitle, std::shared_ptr<const Delegate> delegate,
    const QString &objectName, QWidget *leading, std::function<void()> onTap)
{
    ListItem::Props props;
    props.leading = leading;
    props.title = ListItem::titleText(title);
    props.subtitle = subtitle;
    props.onTap = std::move(onTap);
    auto *item = new ListItem(props, std::move(delegate));
    item->setObjectName(objectName);
    return item;
}

ListItem *settingRow(const QString &title, const std::optional<QString> &subtitle,
    std::shared_ptr<const Delegate> delegate, const QString &objectName, QWidget *leading, std::function<void()> onTap)
{
    // The conditional yields a widget pointer, so this picks the overload above and does not call
    // itself. No subtitle becomes null, while a present but empty string still goes through
    // subtitleText.
    return settingRow(title, subtitle ? ListItem::subtitleText(*subtitle) : nullptr, std::move(delegate), objectName,
        leading, std::move(onTap));
}

ListItem *switchSettingRow(const QString &title, const std::optional<QString> &subtitle, bool value,
    std::function<void(bool)> change, const QString &objectName, QWidget *leading)
{
    auto delegate = std::make_shared<SwitchDelegate>();
    delegate->value = value;
    delegate->onChanged = std::move(change);
    // No onTap is passed, so toggles are reported through the delegate's onChanged.
    return settingRow(title, subtitle, delegate, objectName, leading);
}

QWidget *settingRowIcon(material::Icon icon)
{
    return new material::IconView(icon, 24);
}
