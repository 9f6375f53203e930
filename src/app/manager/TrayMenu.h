#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "models/Traffic.h"
#include "models/TrayState.h"

struct TrayMenu;

/// One entry of the tray's context menu, as plain data: the tray service
/// turns it into native menu items, tests read it as it is.
struct TrayMenuItem
{
    enum class Type
    {
        normal,
        checkbox,
        separator,
        submenu,
    };

    QString id;
    Type type = Type::normal;
    QString label;
    bool checked = false;
    /// Separators are disabled, everything else enabled.
    bool disabled = false;
    /// Builds a submenu's entries when it is about to open: a subscription can
    /// hold thousands of proxies, and most submenus are never opened.
    std::function<TrayMenu()> submenu;
    std::function<void()> onClick;
};

struct TrayMenu
{
    QList<TrayMenuItem> items;
};

/// What the menu's entries do and what they read while open.
struct TrayMenuHandlers
{
    std::function<void()> show;
    std::function<void()> updateStart;
    std::function<void()> updateSpeedStatistics;
    std::function<void(Mode)> changeMode;
    std::function<void(const QString &group, const QString &proxy)> selectProxy;
    std::function<void()> updateTun;
    std::function<void()> updateSystemProxy;
    std::function<void()> updateAutoLaunch;
    std::function<void(const QString &)> copyText;
    std::function<void()> exit;
    /// The proxy remembered for a group, read when its submenu opens.
    std::function<std::optional<QString>(const QString &group)> selectedProxyName;
};

namespace TrayMenus
{
    /// The tray's context menu for `state`. Group submenus are built only
    /// when opened, from the groups of `state`.
    [[nodiscard]] TrayMenu build(const TrayState &state, const TrayMenuHandlers &handlers);

    /// The text next to the tray icon: the traffic title, or nothing when hidden.
    [[nodiscard]] QString title(bool showTrayTitle, const Traffic &traffic);

    /// The text copied by "Copying environment variables".
    [[nodiscard]] QString proxyEnvironment(qint64 port);

    /// The icon, whatever the connection and TUN state.
    [[nodiscard]] QString iconPath(bool isStart, bool tunEnable);

    /// The tool tip of the tray item.
    [[nodiscard]] QString toolTip();
}
