/*
 * Drives ConnectivityManager and TrayManager through fakes that stand in for the platform
 * services. A test calls the listener that a manager left in its fake, then looks at the state
 * container, at the recorded callbacks or at what the fake was told. Wi-Fi names are answered by
 * hand, which lets a test choose the order in which they arrive. Results that come through a
 * coroutine or a state change are polled with TestWait::until.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <deque>

#include "FakeShellActions.h"
#include "Wait.h"
#include "async/Completer.h"
#include "l10n/AppLocalizations.h"
#include "manager/ConnectivityManager.h"
#include "manager/Tray.h"
#include "manager/TrayManager.h"
#include "manager/TrayService.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "system/WifiNameService.h"

using namespace Qt::StringLiterals;

namespace
{
    class FakeConnectivitySource final : public ConnectivitySource
    {
    public:
        bool isKnown() const override { return true; }
        // There is one slot, so a manager created later takes the place of the earlier one.
        void setListener(Listener next) override { listener = std::move(next); }

        Listener listener;
    };

    /// Answers each name query when the test says so, in any order.
    class FakeWifiNames final : public WifiNameService
    {
    public:
        QCoro::Task<tl::expected<std::optional<QString>, ChannelError>> getSsid() override
        {
            // Copies of a Completer share one answer: the test completes the copy in the list, and
            // the coroutine waiting on this one resumes.
            Completer<std::optional<QString>> answer;
            pending.push_back(answer);
            const std::optional<QString> name = co_await answer;
            co_return name;
        }
        QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> checkPermission() override
        {
            co_return WifiSsidPermission::granted;
        }
        QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> requestPermission() override
        {
            co_return WifiSsidPermission::granted;
        }

        // Answered entries stay in the list, so the index is the number of the query: pending[2]
        // is the third one of the test.
        std::vector<Completer<std::optional<QString>>> pending;
    };

    class ConnectivityManagerTest : public ::testing::Test
    {
    protected:
        ConnectivityManagerTest()
            : manager(
                container, source, wifi, [this](const QStringList &kinds) { changes << kinds.join(u','); },
                [this](const QString &text, LogLevel) { logs << text; })
        {
        }

        std::optional<QString> currentName() { return container.read(currentSSIDProvider); }

        // The order matters: the manager is built last because its constructor uses the members
        // above it, and so it is also destroyed first.
        StateServices services;
        StateContainer container { services };
        FakeConnectivitySource source;
        FakeWifiNames wifi;
        QStringList changes;
        QStringList logs;
        ConnectivityManager manager;
    };

    TEST_F(ConnectivityManagerTest, WifiNameIsStoredAndLosingWifiClearsItBeforeTheCallback)
    {
        source.listener({ u"wifi"_s });
        EXPECT_EQ(changes, QStringList { u"wifi"_s });
        ASSERT_EQ(wifi.pending.size(), 1u);
        wifi.pending[0].complete(std::optional<QString>(u"Home"_s));
        ASSERT_TRUE(TestWait::until([&] { return currentName() == u"Home"_s; }));
        EXPECT_TRUE(logs.contains(u"Wi-Fi connected"_s));

        // Neither "Home" nor empty, so the check at the end also shows that the callback ran.
        std::optional<QString> seenByCallback = u"unset"_s;
        // Takes over the source's listener, so the next change goes to this manager, while the
        // container still holds "Home" from the first.
        ConnectivityManager second(
            container, source, wifi, [&](const QStringList &) { seenByCallback = currentName(); },
            [](const QString &, LogLevel) {});
        source.listener({ u"ethernet"_s });
        EXPECT_EQ(seenByCallback, std::nullopt);
    }

    TEST_F(ConnectivityManagerTest, ANameThatArrivesAfterANewerChangeIsDropped)
    {
        source.listener({ u"wifi"_s });
        source.listener({ u"wifi"_s });
        ASSERT_EQ(wifi.pending.size(), 2u);
        // The newer answer comes first; the older one must not overwrite it.
        wifi.pending[1].complete(std::optional<QString>(u"Office"_s));
        ASSERT_TRUE(TestWait::until([&] { return currentName() == u"Office"_s; }));
        wifi.pending[0].complete(std::optional<QString>(u"Cafe"_s));
        // A dropped name gives no sign to wait for, so pending events are run to give a wrong
        // overwrite its chance.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_EQ(currentName(), u"Office"_s);

        // A name that arrives after Wi-Fi was lost is dropped too.
        source.listener({ u"wifi"_s });
        source.listener({ u"none"_s });
        wifi.pending[2].complete(std::optional<QString>(u"Cafe"_s));
        QCoreApplication::processEvents();
        EXPECT_EQ(currentName(), std::nullopt);
        // Three times wifi and once none: only the late names are dropped, the changes themselves
        // are all reported.
        EXPECT_EQ(changes.size(), 4);
    }

    class EventTrayService final : public TrayService
    {
    public:
        bool isAvailable() const override { return false; }
        void setIcon(const QString &) override { }
        void setToolTip(const QString &) override { }
        // Keeps the newest menu, from which the test takes the item it clicks, and counts how
        // often one is set.
        void setContextMenu(const TrayMenu &next) override
        {
            ++menus;
            menu = next;
        }
        void setTitle(const QString &title) override { titles << title; }
        void popUpContextMenu() override { ++popups; }
        void destroy() override { }
        void setListener(TrayListener *next) override { listener = next; }

        TrayListener *listener = nullptr;
        TrayMenu menu;
        int menus = 0;
        int popups = 0;
        QStringList titles;
    };

    TEST(TrayManagerTest, StateChangesRebuildAndEventsBecomeActions)
    {
        AppLocalizations::load(Locale(u"en"_s));
        StateServices services;
        StateContainer container(services);
        EventTrayService service;
        FakeShellActions actions;
        TrayMenuHandlers handlers;
        handlers.show = [&] { actions.showWindow(); };
        Tray tray(service, handlers);
        int active = 0;
        RenderHooks render;
        render.active = [&] { ++active; };
        {
            // The block ends the manager's life while the service is still there, so the last
            // check can see that the listener was taken back. A pointer left behind would refer to
            // a destroyed object.
            TrayManager manager({ .container = container,
                .tray = tray,
                .render = render,
                .showWindow = [&] { actions.showWindow(); },
                .latestTraffic = {} });
            ASSERT_NE(service.listener, nullptr);
            manager.updateTray();
            EXPECT_EQ(service.menus, 1);

            container.notifier(networkSettingProvider).update([](NetworkProps props) {
                // Flipped, not set, so the value is sure to differ whatever the default is.
                props.systemProxy = !props.systemProxy;
                return props;
            });
            ASSERT_TRUE(TestWait::until([&] { return service.menus == 2; }));
            // The title follows its own value, without rebuilding the menu.
            container.notifier(appSettingProvider).update([](AppSettingProps props) {
                props.showTrayTitle = false;
                return props;
            });
            ASSERT_TRUE(TestWait::until([&] { return service.titles.contains(QString()); }));

            service.listener->onTrayIconPressed();
            service.listener->onTrayIconRightPressed();
            service.listener->onTrayMenuItemClicked(service.menu.items.front());
            // The three events add up to one show, one popup and one active call. The tray's show
            // handler and the manager's showWindow both record "show", so the list does not tell
            // which of them ran.
            EXPECT_EQ(actions.calls, QStringList { u"show"_s });
            EXPECT_EQ(service.popups, 1);
            EXPECT_EQ(active, 1);
        }
        EXPECT_EQ(service.listener, nullptr);
    }
}
