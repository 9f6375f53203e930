/*
 * Describes the tray's context menu as plain data and supplies the texts and icon path that go
 * with it. build lays out the fixed entries, the modes and one entry per proxy group, and gives
 * each group a builder that calls trayGroupSubmenu on demand. Entries carry copies of the handlers
 * and values they need, so they stay usable after build has returned. One id counter is shared by
 * the menu and its builders.
 */
#include "manager/TrayMenu.h"

#include <memory>

#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Ids are unique within one menu and its submenus.
    class TrayItemIds
    {
    public:
        // Counts up before use, so the first id is "1".
        QString next() { return QString::number(++m_last); }

    private:
        qint64 m_last = 0;
    };

    TrayMenuItem trayItem(TrayItemIds &ids, TrayMenuItem::Type type, QString label, std::function<void()> onClick)
    {
        TrayMenuItem item;
        item.id = ids.next();
        item.type = type;
        item.label = std::move(label);
        item.onClick = std::move(onClick);
        return item;
    }

    TrayMenuItem traySeparator(TrayItemIds &ids)
    {
        TrayMenuItem item;
        item.id = ids.next();
        item.type = TrayMenuItem::Type::separator;
        item.disabled = true;
        return item;
    }

    // Wraps a handler so that an unset one makes the click do nothing instead of throwing. The
    // handler is copied, so replacing it later does not affect a menu already built.
    std::function<void()> trayCall(const std::function<void()> &function)
    {
        return [function] {
            if (function)
                function();
        };
    }

    TrayMenu trayGroupSubmenu(
        const Group &group, const TrayMenuHandlers &handlers, const std::shared_ptr<TrayItemIds> &ids)
    {
        TrayMenu menu;
        const std::optional<QString> selected
            = handlers.selectedProxyName ? handlers.selectedProxyName(group.name) : std::nullopt;
        const QList<Proxy> &proxies = *group.all;
        menu.items.reserve(proxies.size());
        for (const Proxy &proxy : proxies) {
            TrayMenuItem item = trayItem(*ids, TrayMenuItem::Type::checkbox, proxy.name,
                [select = handlers.selectProxy, groupName = group.name, proxyName = proxy.name] {
                    if (select)
                        select(groupName, proxyName);
                });
            // With no remembered proxy the optional is empty and equals no name, so no entry is
            // checked.
            item.checked = selected == proxy.name;
            menu.items.push_back(std::move(item));
        }
        return menu;
    }
}

TrayMenu TrayMenus::build(const TrayState &state, const TrayMenuHandlers &handlers)
{
    const AppLocalizations texts = AppLocalizations::current();
    // Shared with the submenu builders, which run later.
    auto ids = std::make_shared<TrayItemIds>();
    TrayMenu menu;
    auto &items = menu.items;
    using Type = TrayMenuItem::Type;

    items.push_back(trayItem(*ids, Type::normal, texts.show(), trayCall(handlers.show)));
    // The label, not the check mark, tells the state: it offers to stop while running and to start
    // otherwise.
    items.push_back(
        trayItem(*ids, Type::checkbox, state.isStart ? texts.stop() : texts.start(), trayCall(handlers.updateStart)));
    TrayMenuItem speed
        = trayItem(*ids, Type::checkbox, texts.speedStatistics(), trayCall(handlers.updateSpeedStatistics));
    speed.checked = state.showTrayTitle;
    items.push_back(std::move(speed));
    items.push_back(traySeparator(*ids));

    for (const Mode mode : enumValues<Mode>()) {
        // Direct mode gets no entry, so while it is active none of the mode entries is checked.
        if (mode == Mode::direct)
            continue;
        TrayMenuItem item
            = trayItem(*ids, Type::checkbox, melvoraModeLabel(mode), [change = handlers.changeMode, mode] {
                  if (change)
                      change(mode);
              });
        item.checked = mode == state.mode;
        items.push_back(std::move(item));
    }
    items.push_back(traySeparator(*ids));

    const QList<Group> &groups = *state.groups;
    for (const Group &group : groups) {
        TrayMenuItem item = trayItem(*ids, Type::submenu, group.name, {});
        // The captured counter goes on from the main menu: if that ended at 20, the first submenu
        // built starts at 21, and building it again takes fresh ids. The captured group is the one
        // from this state, so newer proxies appear only after a rebuild.
        item.submenu = [group, handlers, ids] { return trayGroupSubmenu(group, handlers, ids); };
        items.push_back(std::move(item));
    }
    // Without groups this would put two separators in a row.
    if (!groups.isEmpty())
        items.push_back(traySeparator(*ids));

    // Both switches and their separator exist only while started, so a stopped client shows no
    // empty section.
    if (state.isStart) {
        TrayMenuItem tun = trayItem(*ids, Type::checkbox, texts.tun(), trayCall(handlers.updateTun));
        tun.checked = state.tunEnable;
        items.push_back(std::move(tun));
        TrayMenuItem proxy = trayItem(*ids, Type::checkbox, texts.systemProxy(), trayCall(handlers.updateSystemProxy));
        proxy.checked = state.systemProxy;
        items.push_back(std::move(proxy));
        items.push_back(traySeparator(*ids));
    }

    TrayMenuItem launch = trayItem(*ids, Type::checkbox, texts.autoLaunch(), trayCall(handlers.updateAutoLaunch));
    launch.checked = state.autoLaunch;
    items.push_back(std::move(launch));
    // The port is the one known when the menu was built; a changed port needs a new menu.
    items.push_back(trayItem(*ids, Type::normal, texts.copyEnvVar(), [copy = handlers.copyText, port = state.port] {
        if (copy)
            copy(proxyEnvironment(port));
    }));
    items.push_back(traySeparator(*ids));
    items.push_back(trayItem(*ids, Type::normal, texts.exit(), trayCall(handlers.exit)));
    return menu;
}

QString TrayMenus::title(bool showTrayTitle, const Traffic &traffic)
{
    // A hidden title is an empty text, and sending that is what clears one shown before.
    return showTrayTitle ? traffic.trayTitle() : QString();
}

QString TrayMenus::proxyEnvironment(qint64 port)
{
    return u"export all_proxy=http://127.0.0.1:"_s + QString::number(port);
}

QString TrayMenus::iconPath(bool, bool)
{
    return u":/assets/images/icon/status_1.png"_s;
}

QString TrayMenus::toolTip()
{
    return u"美沃 melvora"_s;
}
