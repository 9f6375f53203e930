/*
 * Checks the keysym lookup and the global hot keys of the X11 service, from registration to a real
 * key press sent by xdotool. The tests divide by platform: one runs only without X11 and expects
 * refusal, the others skip unless the platform is xcb. Service calls return tasks, which runTask()
 * drives to their result.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include "RunTask.h"
#include "Wait.h"
#include "manager/ui/X11HotKeyService.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Runs xdotool against the test's X server; false when it failed.
    bool x11TestKey(const QString &combination)
    {
        QProcess tool;
        tool.start(u"xdotool"_s, { u"key"_s, combination });
        // A tool that cannot start, or still runs after ten seconds, makes waitForFinished return
        // false. The exit status is tested before the code, which means nothing after a crash.
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    TEST(X11HotKeyServiceTest, KeysymTable)
    {
        EXPECT_EQ(X11HotKeyService::keysymFor(0x70004), 0x61u); // a
        EXPECT_EQ(X11HotKeyService::keysymFor(0x70027), 0x30u); // 0
        EXPECT_EQ(X11HotKeyService::keysymFor(0x7003A), 0xffbeu); // F1
        EXPECT_EQ(X11HotKeyService::keysymFor(0x70052), 0xff52u); // Up
        // A key without an entry gives an empty optional, not a zero keysym.
        EXPECT_EQ(X11HotKeyService::keysymFor(0x70032), std::nullopt);
    }

    TEST(X11HotKeyServiceTest, UnavailableWithoutAnX11Session)
    {
        if (QGuiApplication::platformName() == u"xcb"_s)
            GTEST_SKIP() << "running on X11";
        X11HotKeyService service;
        EXPECT_FALSE(service.isAvailable());
        HotKeyRegistration registration { QUuid::createUuid(), 0x70004, { KeyboardModifier::control } };
        const auto result = runTask(service.registerHotKey(registration, [] {}));
        EXPECT_FALSE(result);
    }

    TEST(X11HotKeyServiceTest, ARealCombinationRunsItsHandler)
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        if (QStandardPaths::findExecutable(u"xdotool"_s).isEmpty())
            GTEST_SKIP() << "xdotool is not installed";
        X11HotKeyService service;
        ASSERT_TRUE(service.isAvailable());
        int pressed = 0;
        HotKeyRegistration registration {
            QUuid::createUuid(), 0x7000E, { KeyboardModifier::control, KeyboardModifier::alt } // K
        };
        ASSERT_TRUE(runTask(service.registerHotKey(registration, [&] { ++pressed; })));

        ASSERT_TRUE(x11TestKey(u"ctrl+alt+k"_s));
        ASSERT_TRUE(TestWait::until([&] { return pressed == 1; }));
        // Another modifier set is not the combination.
        ASSERT_TRUE(x11TestKey(u"ctrl+k"_s));
        // Sent after the non-matching press, so the wait has an expected event to end on.
        ASSERT_TRUE(x11TestKey(u"ctrl+alt+k"_s));
        ASSERT_TRUE(TestWait::until([&] { return pressed == 2; }));
        EXPECT_EQ(pressed, 2);

        ASSERT_TRUE(runTask(service.unregisterAll()));
        ASSERT_TRUE(x11TestKey(u"ctrl+alt+k"_s));
        // No call is expected after unregistering, so there is nothing to poll for; the fixed
        // delay gives a stray press time to arrive.
        QTest::qWait(200);
        EXPECT_EQ(pressed, 2);
    }

    TEST(X11HotKeyServiceTest, AModifierX11LacksIsRefused)
    {
        if (QGuiApplication::platformName() != u"xcb"_s)
            GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        X11HotKeyService service;
        HotKeyRegistration registration { QUuid::createUuid(), 0x70004, { KeyboardModifier::fn } };
        EXPECT_FALSE(runTask(service.registerHotKey(registration, [] {})));
    }
}
