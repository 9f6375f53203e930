/*
 * Tests the window, tray, shortcut and autostart managers as one assembled ShellManagers, with the
 * outside world replaced. State lives in a real StateContainer, timers run on the fake clock,
 * files go to a temporary directory, and requests to the client end in hooks that append a word to
 * a list. A test thus triggers an action, then compares the hooks and the stored settings. Closing
 * the window passes through the event loop, so its outcome is waited for.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "FakeClock.h"
#include "Wait.h"
#include "common/Debouncer.h"
#include "enum/EnumTraits.h"
#include "manager/ui/ClientShellActions.h"
#include "manager/ui/MainWindowService.h"
#include "manager/ui/ShellManagers.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "system/MethodChannel.h"
#include "system/WifiNameService.h"
#include "window_ext/WindowExtManager.h"

using namespace Qt::StringLiterals;

namespace
{
    // Answers at once with granted permission and no network name, so no test depends on the
    // machine's Wi-Fi.
    class SilentWifiNames final : public WifiNameService
    {
    public:
        QCoro::Task<tl::expected<std::optional<QString>, ChannelError>> getSsid() override
        {
            co_return std::optional<QString>();
        }
        QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> checkPermission() override
        {
            co_return WifiSsidPermission::granted;
        }
        QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> requestPermission() override
        {
            co_return WifiSsidPermission::granted;
        }
    };

    class ShellManagersTest : public ::testing::Test
    {
    protected:
        ShellManagersTest()
        {
            // The two directories lie inside the temporary one, so the desktop entry and autostart
            // files do not reach the user's own.
            shell = std::make_unique<ShellManagers>(ShellManagers::Dependencies {
                .container = container,
                .window = window,
                .windowExt = windowExt,
                .wifi = wifi,
                .debouncer = debouncer,
                .log = [this](const QString &text, LogLevel) { logs << text; },
                .render = {},
                .executable = u"/usr/bin/Melvora"_s,
                .autostartDirectory = dir.filePath(u"autostart"_s),
                .applicationsDirectory = dir.filePath(u"applications"_s),
                .onConnectivityChanged = {},
            });
            // Each hook that is set records its call and does nothing else. isStart is fixed at
            // true, so the client looks connected throughout and a start toggle has to ask for a
            // disconnect.
            shell->actions().setHooks({
                .updateStatus = [this](bool start) -> QCoro::Task<> {
                    hooks << (start ? u"connect"_s : u"disconnect"_s);
                    co_return;
                },
                .isStart = [] { return true; },
                .changeProxy = [this](const QString &g, const QString &p) { hooks << u"change "_s + g + u'/' + p; },
                .rememberSelection
                = [this](const QString &g, const QString &p) { hooks << u"remember "_s + g + u'/' + p; },
                .savePreferences = [this] { hooks << u"save"_s; },
                .beforeExit = {},
                .quit = [this] { hooks << u"quit"_s; },
                .handleExit = {},
                .handleBackOrExit = {},
                .updateTun = [this] { hooks << u"tun"_s; },
                .updateSystemProxy = [this] { hooks << u"system proxy"_s; },
                .changeMode = [this](Mode mode) { hooks << u"mode "_s + enumName(mode); },
                .updateMode = [this] { hooks << u"next mode"_s; },
                .updateVisible = [this] { hooks << u"visible"_s; },
            });
        }

        void setMinimizeOnExit(bool on)
        {
            container.notifier(appSettingProvider).update([on](AppSettingProps props) {
                props.minimizeOnExit = on;
                return props;
            });
        }

        // The order matters: the container needs the services, the debouncer the clock and
        // windowExt the channel. The shell is declared last so that it is destroyed before the
        // objects it was given.
        QTemporaryDir dir;
        StateServices services;
        StateContainer container { services };
        FakeClock clock;
        Debouncer debouncer { clock };
        LocalMethodChannel channel { ShellChannelNames::windowExt };
        WindowExtManager windowExt { channel };
        SilentWifiNames wifi;
        QWidget window;
        QStringList logs;
        QStringList hooks;
        std::unique_ptr<ShellManagers> shell;
    };

    TEST_F(ShellManagersTest, AttachingLogsOneLinePerManager)
    {
        EXPECT_TRUE(logs.contains(u"window manager attached (minimum 900x660)"_s));
        // Whether there is a tray depends on the desktop the test runs on, so either line is
        // accepted, but one must be logged.
        EXPECT_TRUE(
            logs.contains(u"tray available"_s) || logs.contains(u"tray unavailable: the desktop shows no tray"_s));
        // The rest of this line may vary, so just its beginning is compared.
        EXPECT_TRUE(
            std::any_of(logs.cbegin(), logs.cend(), [](const QString &l) { return l.startsWith(u"hot keys"_s); }));
        EXPECT_TRUE(logs.contains(u"launch at login: off"_s));
        EXPECT_TRUE(QFile::exists(dir.filePath(u"applications/com.melvora.app.desktop"_s)));
        EXPECT_EQ(window.size(), QSize(1040, 760));
    }

    TEST_F(ShellManagersTest, CloseShortcutActsAsTheCloseButton)
    {
        struct Case
        {
            const char *name;
            bool minimizeOnExit;
            bool closedByShortcut;
        };
        // The button case sets the pattern that the shortcut must follow; the last row checks that
        // the shortcut also obeys the setting when it means quitting.
        const QList<Case> cases = {
            { "button, minimise on exit", true, false },
            { "shortcut, minimise on exit", true, true },
            { "shortcut, quit on exit", false, true },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            hooks.clear();
            setMinimizeOnExit(c.minimizeOnExit);
            // The round before left the window hidden, so it is shown again. It must also be
            // active, or the key press may not reach the shortcut.
            shell->window().show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            if (c.closedByShortcut)
                QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
            else
                window.close();
            if (c.minimizeOnExit) {
                // The window may be hidden after the call that closes it has returned, so this
                // waits instead of checking once.
                ASSERT_TRUE(TestWait::until([&] { return !window.isVisible(); }));
                // Minimising saves the preferences but must not quit: a further word in the list
                // would fail the comparison.
                EXPECT_EQ(hooks, QStringList { u"save"_s });
            } else {
                ASSERT_TRUE(TestWait::until([&] { return hooks.contains(u"quit"_s); }));
                // The order counts: preferences are saved before the program quits.
                EXPECT_EQ(hooks, (QStringList { u"save"_s, u"quit"_s }));
                EXPECT_FALSE(window.isVisible());
                EXPECT_TRUE(logs.contains(u"exit"_s));
            }
        }
    }

    TEST_F(ShellManagersTest, TogglesGoThroughTheClientsActionsAndTouchNoSettingThemselves)
    {
        // The actions refuse to switch off the last transport, record the
        // system-proxy wish and repair "GLOBAL": a direct write skips all that.
        struct Case
        {
            const char *name;
            std::function<void(ClientShellActions &)> act;
            QString hook;
        };
        const QList<Case> cases = {
            { "TUN", [](ClientShellActions &a) { a.updateTun(); }, u"tun"_s },
            { "system proxy", [](ClientShellActions &a) { a.updateSystemProxy(); }, u"system proxy"_s },
            { "tray mode", [](ClientShellActions &a) { a.changeMode(Mode::global); }, u"mode global"_s },
            { "hot key mode", [](ClientShellActions &a) { a.updateMode(); }, u"next mode"_s },
            { "hot key window", [](ClientShellActions &a) { a.updateVisible(); }, u"visible"_s },
        };
        // Taken before the loop and compared after each action, so a setting written directly by
        // any one of them shows up under that action's name.
        const PatchClashConfig core = container.read(patchClashConfigProvider);
        const NetworkProps network = container.read(networkSettingProvider);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            hooks.clear();
            c.act(shell->actions());
            // Compares the whole list: the action must call its own hook once and no other.
            EXPECT_EQ(hooks, QStringList { c.hook });
            EXPECT_EQ(container.read(patchClashConfigProvider), core);
            EXPECT_EQ(container.read(networkSettingProvider), network);
        }
    }

    TEST_F(ShellManagersTest, ActionsChangeTheirOwnSettingsAndCallTheirHooks)
    {
        ClientShellActions &actions = shell->actions();
        const AppSettingProps before = container.read(appSettingProvider);
        actions.updateAutoLaunch();
        actions.updateSpeedStatistics();
        // The test compares with the value read beforehand, so it holds whatever the defaults are.
        EXPECT_EQ(container.read(appSettingProvider).autoLaunch, !before.autoLaunch);
        EXPECT_EQ(container.read(appSettingProvider).showTrayTitle, !before.showTrayTitle);

        // isStart reports true, so this asks for a stop and records "disconnect".
        actions.updateStart();
        actions.selectProxy(u"Auto"_s, u"HK"_s);
        // The selection is remembered before the proxy is changed, and the list keeps that order.
        EXPECT_EQ(hooks, (QStringList { u"disconnect"_s, u"remember Auto/HK"_s, u"change Auto/HK"_s }));

        // Two calls with no time between them fall into one debounce period, so advancing 600 ms
        // yields a single save and not two.
        actions.savePreferencesDebounce();
        actions.savePreferencesDebounce();
        clock.advance(std::chrono::milliseconds(600));
        EXPECT_EQ(hooks.count(u"save"_s), 1);
    }
}
