/*
 * Checks that the tray menu matches the application state and that clicks on it reach the right
 * action. A menu is built from a state and a set of handlers, flattened to text lines for
 * comparison, and its items are then clicked by label. The handlers write to one shared list, so
 * both the order and the arguments of the calls can be compared. The last test puts a recording
 * service behind the tray and checks which updates are really sent to it.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "l10n/AppLocalizations.h"
#include "manager/Tray.h"
#include "manager/TrayMenu.h"
#include "manager/TrayService.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Records what the tray item was told, in order.
    class RecordingTrayService final : public TrayService
    {
    public:
        bool isAvailable() const override { return true; }
        void setIcon(const QString &path) override { calls << u"icon "_s + path; }
        void setToolTip(const QString &text) override { calls << u"tooltip "_s + text; }
        void setContextMenu(const TrayMenu &next) override
        {
            calls << u"menu"_s;
            menu = next;
        }
        void setTitle(const QString &title) override { calls << u"title "_s + title; }
        void popUpContextMenu() override { calls << u"popup"_s; }
        void destroy() override { calls << u"destroy"_s; }
        void setListener(TrayListener *next) override { listener = next; }

        QStringList calls;
        TrayMenu menu;
        TrayListener *listener = nullptr;
    };

    // Fills in just what the menu tests look at, the group's name and the names of its members in
    // the given order. All members get the same type.
    Group trayTestGroup(const QString &name, const QStringList &proxies)
    {
        Group group;
        group.name = name;
        QList<Proxy> members;
        for (const QString &proxy : proxies)
            members.push_back(Proxy { proxy, u"Shadowsocks"_s, std::nullopt });
        group.all = SharedList<Proxy>(std::move(members));
        return group;
    }

    /// One line per entry: "-" for a separator, "[x] label" or "[ ] label"
    /// for a checkbox, "> label" for a submenu, the label otherwise.
    QStringList outline(const TrayMenu &menu)
    {
        QStringList lines;
        for (const TrayMenuItem &item : menu.items) {
            // There is no default branch, so an item type added later would leave no line here and
            // the outline would come out shorter than the menu.
            switch (item.type) {
            case TrayMenuItem::Type::separator:
                lines << u"-"_s;
                break;
            case TrayMenuItem::Type::checkbox:
                lines << (item.checked ? u"[x] "_s : u"[ ] "_s) + item.label;
                break;
            case TrayMenuItem::Type::submenu:
                lines << u"> "_s + item.label;
                break;
            case TrayMenuItem::Type::normal:
                lines << item.label;
                break;
            }
        }
        return lines;
    }

    // Returns a reference into the given menu, so the menu must be a variable that outlives its
    // use. The first match wins if a label occurs twice. A missing label throws, which ends the
    // test as failed instead of clicking on something that is not there.
    const TrayMenuItem &itemLabelled(const TrayMenu &menu, const QString &label)
    {
        for (const TrayMenuItem &item : menu.items) {
            if (item.label == label)
                return item;
        }
        throw std::runtime_error("no item " + label.toStdString());
    }

    class TrayMenuTest : public ::testing::Test
    {
    protected:
        // The expected labels are English, so the texts are loaded once before the first test of
        // the suite builds a menu.
        static void SetUpTestSuite() { AppLocalizations::load(Locale(u"en"_s)); }

        TrayMenuTest()
        {
            handlers.show = [this] { clicks << u"show"_s; };
            handlers.updateStart = [this] { clicks << u"start"_s; };
            handlers.updateSpeedStatistics = [this] { clicks << u"speed"_s; };
            handlers.changeMode = [this](Mode mode) { clicks << u"mode "_s + enumName(mode); };
            handlers.selectProxy
                = [this](const QString &group, const QString &proxy) { clicks << u"select "_s + group + u'/' + proxy; };
            handlers.updateTun = [this] { clicks << u"tun"_s; };
            handlers.updateSystemProxy = [this] { clicks << u"proxy"_s; };
            handlers.updateAutoLaunch = [this] { clicks << u"launch"_s; };
            handlers.copyText = [this](const QString &text) { clicks << u"copy "_s + text; };
            handlers.exit = [this] { clicks << u"exit"_s; };
            // Only Auto has a selected proxy, JP; other groups report none. The counter reveals
            // when, and how often, the menu asks.
            handlers.selectedProxyName = [this](const QString &group) -> std::optional<QString> {
                ++selectionReads;
                return group == u"Auto"_s ? std::optional<QString>(u"JP"_s) : std::nullopt;
            };
        }

        // The functions stored here capture the fixture, so menus built from them must not be
        // clicked after the test has ended.
        TrayMenuHandlers handlers;
        QStringList clicks;
        int selectionReads = 0;
    };

    TEST_F(TrayMenuTest, MenuPerConnectionState)
    {
        struct Case
        {
            const char *name;
            bool isStart;
            Mode mode;
            QList<Group> groups;
            QStringList expected;
        };
        // These closing lines are the same in each state, so a row spells out only what comes
        // before them.
        const QStringList tail = { u"[ ] Auto launch"_s, u"Copying environment variables"_s, u"-"_s, u"Exit"_s };
        // Connecting adds the TUN and System proxy lines and turns the label Start into Stop, but
        // that checkbox stays unchecked in both states. Each group becomes one submenu line, and
        // without groups their block and its separator are left out.
        const QList<Case> cases = {
            { "disconnected, no groups", false, Mode::rule, {},
                QStringList { u"Show"_s, u"[ ] Start"_s, u"[x] Speed statistics"_s, u"-"_s, u"[x] Smart routing"_s,
                    u"[ ] All via proxy"_s, u"-"_s }
                    + tail },
            { "connected with groups", true, Mode::global,
                { trayTestGroup(u"Auto"_s, { u"HK"_s, u"JP"_s }), trayTestGroup(u"Media"_s, { u"US"_s }) },
                QStringList { u"Show"_s, u"[ ] Stop"_s, u"[x] Speed statistics"_s, u"-"_s, u"[ ] Smart routing"_s,
                    u"[x] All via proxy"_s, u"-"_s, u"> Auto"_s, u"> Media"_s, u"-"_s, u"[x] TUN"_s,
                    u"[ ] System proxy"_s, u"-"_s }
                    + tail },
            // Direct is never offered, so nothing is checked.
            { "direct mode", false, Mode::direct, {},
                QStringList { u"Show"_s, u"[ ] Start"_s, u"[x] Speed statistics"_s, u"-"_s, u"[ ] Smart routing"_s,
                    u"[ ] All via proxy"_s, u"-"_s }
                    + tail },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            TrayState state;
            state.isStart = c.isStart;
            state.mode = c.mode;
            // TUN is on in all rows, so its absence from the disconnected menus shows that the
            // connection decides whether the line appears, not the switch. Fields not set here
            // keep their defaults, seen as a checked Speed statistics and an unchecked Auto
            // launch.
            state.tunEnable = true;
            state.groups = SharedList<Group>(c.groups);
            const TrayMenu menu = TrayMenus::build(state, handlers);
            EXPECT_EQ(outline(menu), c.expected);
        }
    }

    TEST_F(TrayMenuTest, ItemsHaveUniqueIdsAndOnlySeparatorsAreDisabled)
    {
        TrayState state;
        state.isStart = true;
        state.groups = SharedList<Group>({ trayTestGroup(u"Auto"_s, { u"HK"_s, u"JP"_s }) });
        const TrayMenu menu = TrayMenus::build(state, handlers);
        QStringList ids;
        for (const TrayMenuItem &item : menu.items) {
            ids << item.id;
            // Comparing the two values tests both directions: a separator must be disabled and any
            // other item must not be.
            EXPECT_EQ(item.disabled, item.type == TrayMenuItem::Type::separator) << item.label.toStdString();
        }
        for (const TrayMenuItem &item : itemLabelled(menu, u"Auto"_s).submenu().items)
            ids << item.id;
        ids.removeDuplicates();
        // The 2 stands for HK and JP in the submenu. An id used twice, even once in the menu and
        // once in the submenu, would shrink the list and break the equality.
        EXPECT_EQ(ids.size(), menu.items.size() + 2);
    }

    TEST_F(TrayMenuTest, SubmenusAreBuiltWhenOpenedAndAProxyClickSelectsIt)
    {
        TrayState state;
        state.groups = SharedList<Group>({ trayTestGroup(u"Auto"_s, { u"HK"_s, u"JP"_s }) });
        const TrayMenu menu = TrayMenus::build(state, handlers);
        EXPECT_EQ(selectionReads, 0);

        const TrayMenu submenu = itemLabelled(menu, u"Auto"_s).submenu();
        // One read serves the whole submenu although it has two proxies. Reading at this point
        // rather than during the build lets the check mark follow a selection made after the menu
        // was built.
        EXPECT_EQ(selectionReads, 1);
        EXPECT_EQ(outline(submenu), (QStringList { u"[ ] HK"_s, u"[x] JP"_s }));
        itemLabelled(submenu, u"HK"_s).onClick();
        EXPECT_EQ(clicks, QStringList { u"select Auto/HK"_s });
    }

    TEST_F(TrayMenuTest, ClicksReachTheirActions)
    {
        TrayState state;
        // The TUN and System proxy items exist only while connected; without this the lookup of
        // their labels would throw.
        state.isStart = true;
        // The port reappears in the copied text, which shows that the command is made from the
        // state.
        state.port = 7890;
        const TrayMenu menu = TrayMenus::build(state, handlers);
        for (const QString &label : { u"Show"_s, u"Stop"_s, u"Speed statistics"_s, u"All via proxy"_s, u"TUN"_s,
                 u"System proxy"_s, u"Auto launch"_s, u"Copying environment variables"_s, u"Exit"_s })
            itemLabelled(menu, label).onClick();
        EXPECT_EQ(clicks,
            (QStringList { u"show"_s, u"start"_s, u"speed"_s, u"mode global"_s, u"tun"_s, u"proxy"_s, u"launch"_s,
                u"copy export all_proxy=http://127.0.0.1:7890"_s, u"exit"_s }));
    }

    TEST_F(TrayMenuTest, TitleFollowsTheSwitchAndIsSentOnlyWhenItChanges)
    {
        RecordingTrayService service;
        // The tray keeps using the service after construction, so the service is declared first
        // and destroyed last.
        Tray tray(service, handlers);
        TrayState state;
        state.showTrayTitle = true;
        tray.update(Traffic { 1536, 0 }, state);
        EXPECT_EQ(service.calls,
            (QStringList { u"icon :/assets/images/icon/status_1.png"_s, u"tooltip 美沃 melvora"_s, u"menu"_s,
                u"title 2 KB/s \n 0 B/s"_s }));

        service.calls.clear();
        tray.updateTrayTitle(true, Traffic { 1536, 0 });
        // The rate changes but its text does not: 1536 / 1024 is 1.5 and 1600 / 1024 is about
        // 1.56, and both are shown as 2 KB/s. The comparison is therefore made on the finished
        // text, not on the traffic numbers.
        tray.updateTrayTitle(true, Traffic { 1600, 0 });
        EXPECT_TRUE(service.calls.isEmpty()) << service.calls.join(u" | "_s).toStdString();

        // Switching the title off sends one empty title to clear it. Switching it on again sends
        // the text even for zero traffic, because it differs from the empty one.
        tray.updateTrayTitle(false, Traffic { 1600, 0 });
        tray.updateTrayTitle(true, Traffic {});
        EXPECT_EQ(service.calls, (QStringList { u"title "_s, u"title 0 B/s \n 0 B/s"_s }));
    }
}
