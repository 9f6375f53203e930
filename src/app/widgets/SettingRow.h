#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "theme/Icons.h"
#include "widgets/ListItem.h"

class QWidget;

/// A list row named `objectName` with a title, a subtitle (none when
/// null) and `delegate`, led by `leading` where there is one; a tap calls
/// `onTap`.
[[nodiscard]] ListItem *settingRow(const QString &title, QWidget *subtitle, std::shared_ptr<const Delegate> delegate,
    const QString &objectName, QWidget *leading = nullptr, std::function<void()> onTap = {});
/// The same with the subtitle as a text in the list's subtitle style.
[[nodiscard]] ListItem *settingRow(const QString &title, const std::optional<QString> &subtitle,
    std::shared_ptr<const Delegate> delegate, const QString &objectName, QWidget *leading = nullptr,
    std::function<void()> onTap = {});
/// A settings row whose switch shows `value` and passes a toggle to
/// `change`.
[[nodiscard]] ListItem *switchSettingRow(const QString &title, const std::optional<QString> &subtitle, bool value,
    std::function<void(bool)> change, const QString &objectName, QWidget *leading = nullptr);
/// The icon that leads a settings row.
[[nodiscard]] QWidget *settingRowIcon(material::Icon icon);
