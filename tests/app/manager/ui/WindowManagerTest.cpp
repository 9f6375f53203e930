/*
 * Drives the main window's service, manager and header strip with real Qt widgets and checks what
 * they do to the window, the stored settings and the injected callbacks. The fixture wires one
 * WindowManager to a fake clock, fake shell actions and recording lambdas; a test acts on the
 * window or the state, then reads the recorded calls, logs or stored props. Window changes arrive
 * through the event loop, so tests wait for exposure and poll with TestWait::until before they
 * assert. The header tests do not use the fixture and build their own container or window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "../FakeShellActions.h"
#include "FakeClock.h"
#include "TestPaths.h"
#include "Wait.h"
#include "common/Debouncer.h"
#include "manager/AutoLaunch.h"
#include "manager/ui/MainWindowService.h"
#include "manager/ui/WindowHeader.h"
#include "manager/ui/WindowManager.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "system/MethodChannel.h"
#include "theme/Theme.h"
#include "window_ext/WindowExtManager.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

// The test links the area as a static archive, which would drop the
// resource's unreferenced initialiser.
static void loadManagerResources()
{
    // The macro declares the initialiser where it is used, so this function has to stay outside
    // the namespaces below; within one, the declared name would not match the generated symbol.
    Q_INIT_RESOURCE(manager);
}

namespace
{
    // Members are declared in dependency order: the container takes the services, the debouncer
    // the clock, the extension manager the channel. Destruction runs backwards, so the manager
    // goes before the service, and both go before the window they act on.
    class WindowManagerTest : public ::testing::Test
    {
    protected:
        WindowManagerTest()
        {
            // The hooks are filled in before the service and the manager receive render, so both
            // see the recording versions whether they keep a copy or a reference.
            render.pause = [this] { renderCalls << u"pause"_s; };
            render.resume = [this] { renderCalls << u"resume"_s; };
            service = std::make_unique<MainWindowService>(window, render, [](const QString &) {});
            manager = std::make_unique<WindowManager>(WindowManager::Dependencies {
                .container = container,
                .window = *service,
                .actions = actions,
                .windowExt = windowExt,
                .debouncer = debouncer,
                .autoLaunch = &autoLaunch,
                .render = render,
                .log = [this](const QString &line) { logs << line; },
            });
        }

        // Reads the container afresh on each call, which lets the polling lambdas notice a change.
        WindowProps props() { return container.read(windowSettingProvider); }

        StateServices services;
        StateContainer container { services };
        FakeClock clock;
        Debouncer debouncer { clock };
        LocalMethodChannel channel { ShellChannelNames::windowExt };
        WindowExtManager windowExt { channel };
        QTemporaryDir autostart;
        AutoLaunch autoLaunch { autostart.path(), u"/usr/bin/Melvora"_s };
        FakeShellActions actions;
        RenderHooks render;
        QStringList renderCalls;
        QStringList logs;
        QWidget window;
        std::unique_ptr<MainWindowService> service;
        std::unique_ptr<WindowManager> manager;
    };

    TEST_F(WindowManagerTest, InitAppliesTheStoredSizeRaisedToTheMinimum)
    {
        struct Case
        {
            WindowProps stored;
            QSize expected;
        };
        // Each dimension is raised on its own: 800 x 500 becomes 900 x 660, while 1200 x 500 keeps
        // its width and only the height goes up to 660. Empty props give the default of 1040 x
        // 760.
        const QList<Case> cases = {
            { WindowProps {}, QSize(1040, 760) },
            { WindowProps { 800, 500, std::nullopt, std::nullopt }, QSize(900, 660) },
            { WindowProps { 1200, 500, std::nullopt, std::nullopt }, QSize(1200, 660) },
        };
        for (const Case &c : cases) {
            // One service is initialised again for each case, so a later stored size must replace
            // the earlier one.
            service->init(c.stored);
            EXPECT_EQ(window.size(), c.expected);
            EXPECT_EQ(window.minimumSize(), QSize(900, 660));
        }
    }

    TEST_F(WindowManagerTest, CloseButtonRunsBackOrExitAndNeverClosesDirectly)
    {
        service->init({});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // QWidget::close() returns false when the close event is ignored, so the window stays up
        // and the request is turned into backOrExit.
        EXPECT_FALSE(window.close());
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(actions.calls, QStringList { u"backOrExit"_s });

        // The orderly exit closes through the service.
        auto closing = service->close();
        // No events are processed in between, so the service must have hidden the window by the
        // time close() returned. The unchanged call list shows that this route does not ask
        // backOrExit again.
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(actions.calls, QStringList { u"backOrExit"_s });
    }

    TEST_F(WindowManagerTest, MinimiseSavesAndPausesRestoreResumes)
    {
        service->init({});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Showing the window may already have run a hook; clearing leaves only what minimising
        // causes.
        renderCalls.clear();
        window.setWindowState(Qt::WindowMinimized);
        ASSERT_TRUE(TestWait::until([&] { return actions.calls.contains(u"save"_s); }));
        EXPECT_EQ(renderCalls, QStringList { u"pause"_s });
        EXPECT_TRUE(logs.contains(u"minimize"_s));

        window.setWindowState(Qt::WindowNoState);
        ASSERT_TRUE(TestWait::until([&] { return logs.contains(u"restore"_s); }));
        // Only the first two entries are compared, so further calls after the resume do not
        // matter.
        EXPECT_EQ(renderCalls.mid(0, 2), (QStringList { u"pause"_s, u"resume"_s }));
    }

    TEST_F(WindowManagerTest, ResizeStoresOnlyTheSizeAndMoveOnlyThePosition)
    {
        service->init({});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Seeds values the window itself would not report, so a resize that also overwrote the
        // position would show up in the comparison below.
        container.notifier(windowSettingProvider).setValue(WindowProps { 1, 2, 3.0, 4.0 });

        window.resize(1000, 700);
        ASSERT_TRUE(TestWait::until([&] { return props().width == 1000; }));
        EXPECT_EQ(props(), (WindowProps { 1000, 700, 3.0, 4.0 }));

        window.move(120, 80);
        ASSERT_TRUE(TestWait::until([&] { return props().left.has_value() && *props().left != 4.0; }));
        EXPECT_EQ(props().width, 1000);
        EXPECT_EQ(props().height, 700);
        // Compared with the actual frame corner instead of 120 and 80, because a window manager
        // may place the frame elsewhere.
        EXPECT_EQ(props().left, window.frameGeometry().x());
        EXPECT_EQ(props().top, window.frameGeometry().y());
    }

    TEST_F(WindowManagerTest, ShouldTerminateRunsTheOrderlyExit)
    {
        auto asking = channel.invokeOnApplication(u"shouldTerminate"_s);
        ASSERT_TRUE(TestWait::until([&] { return actions.calls.contains(u"exit"_s); }));
    }

    TEST_F(WindowManagerTest, LaunchAtLoginFollowsItsSettingAfterTheDebounce)
    {
        const auto setAutoLaunch = [this](bool on) {
            container.notifier(appSettingProvider).update([on](AppSettingProps p) {
                p.autoLaunch = on;
                return p;
            });
            // Lets a queued notification run before the next switch, so the three changes are not
            // merged into one by the test itself.
            QCoreApplication::processEvents();
        };
        setAutoLaunch(true);
        setAutoLaunch(false);
        setAutoLaunch(true);
        // On, off and on again all happen at one instant of the fake clock, so nothing may be
        // applied yet. Advancing it by 600 ms has to cover the debounce, and then the last value
        // counts.
        EXPECT_FALSE(autoLaunch.isEnable());
        clock.advance(std::chrono::milliseconds(600));
        EXPECT_TRUE(autoLaunch.isEnable());
    }

    TEST(WindowHeaderTest, ShownOnlyInTheNarrowLayoutAboveVersionTen)
    {
        auto *content = new QWidget;
        WindowHeaderContainer container(content);
        container.resize(900, 660);
        container.show();
        // The strip needs both the narrow layout and a version above 10. With { 14, true } the
        // content starts at 28 and is 632 high; in the other cases it fills all 660.
        const QList<std::tuple<int, bool, bool>> cases
            = { { 10, true, false }, { 14, false, false }, { 14, true, true }, { 0, true, false } };
        for (const auto &[version, mobile, shows] : cases) {
            container.setLayoutState(version, mobile);
            EXPECT_EQ(container.header()->isVisible(), shows) << version << mobile;
            EXPECT_EQ(content->geometry().top(), shows ? 28 : 0);
            EXPECT_EQ(content->height(), shows ? 660 - 28 : 660);
        }
    }

    TEST(WindowHeaderTest, FollowsTheNarrowLayoutOfTheState)
    {
        StateServices services;
        StateContainer state(services);
        state.notifier(versionProvider).setValue(14);
        auto *content = new QWidget;
        WindowHeaderContainer container(content);
        container.resize(900, 660);
        container.show();
        container.followLayout(state);
        // The expectation is read from the provider because no view size has been set yet; the
        // explicit widths of 500 and 1200 follow.
        EXPECT_EQ(container.header()->isVisible(), state.read(isMobileViewProvider));
        state.notifier(viewSizeProvider).setValue(QSizeF(500, 660));
        ASSERT_TRUE(TestWait::until([&] { return container.header()->isVisible(); }));
        EXPECT_EQ(content->geometry().top(), 28);
        state.notifier(viewSizeProvider).setValue(QSizeF(1200, 660));
        ASSERT_TRUE(TestWait::until([&] { return !container.header()->isVisible(); }));
    }

    TEST(WindowHeaderTest, ScreenshotOfTheNarrowLayout)
    {
        loadManagerResources();
        material::Theme::instance().applyToApplication();
        auto *content = new QWidget;
        content->setAutoFillBackground(true);
        auto *icon = new AppIcon(content);
        icon->move(16, 16);
        WindowHeaderContainer container(content);
        container.resize(500, 300);
        container.setLayoutState(14, true);
        container.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));

        // Both sampled pixels lie at x = 2, left of the icon at 16, so the icon cannot cause the
        // difference.
        const QImage image = container.grab().toImage();
        const QString dir = QString::fromUtf8(MELVORA_TEST_ARTIFACTS_DIR);
        QDir().mkpath(dir);
        const QString path = dir + u"/window-header-narrow.png"_s;
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // The strip is tinted with the secondary colour over the content.
        EXPECT_NE(image.pixelColor(2, 2).rgb(), image.pixelColor(2, 200).rgb());
    }

    TEST(WindowHeaderTest, DoubleClickTogglesMaximise)
    {
        QWidget window;
        auto *header = new WindowHeader(&window);
        window.resize(900, 660);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_FALSE(header->isMaximized());
        header->toggleMaximize();
        // The maximised state is granted by the window system and may come later, so it is polled.
        ASSERT_TRUE(TestWait::until([&] { return window.isMaximized(); }));
        header->toggleMaximize();
        ASSERT_TRUE(TestWait::until([&] { return !window.isMaximized(); }));
        EXPECT_FALSE(header->isMaximized());
    }
}
