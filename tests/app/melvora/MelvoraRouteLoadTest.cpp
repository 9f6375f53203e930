/*
 * Exercises the state that follows one route load from failure through reload to loaded or failed,
 * and the helpers that decide whether routes exist in a list of groups or in a stored YAML file.
 * In the state tests a Session supplies the callbacks; the test sets its flags, calls failed(),
 * reload() or loaded(), lets the run end and then reads the phase and the restart count. The
 * helper tests are tables of inputs with the expected answer, plus one check under a memory cap.
 */
#include "melvora/MelvoraRouteLoad.h"

#include "LogCapture.h"
#include "MemoryLimit.h"
#include "RunTask.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{
    // The callbacks capture this object and read its flags when they run, so a test can change a
    // flag between two calls or even during a restart. A Session must stay where it is while a
    // callback may still run; the tests declare it before the state, so it is destroyed after it.
    struct Session
    {
        bool current = true;
        bool connected = true;
        int restarts = 0;
        /// Completes a restart; when it loads, the action calls loaded().
        bool loadsOnRestart = false;
        /// Why the restart fails, if it does.
        std::optional<QString> restartFailure;
        /// What the state warned about.
        QStringList warnings;
        // Set by the test once the state exists, because the state's constructor needs warn() from
        // this object first. It must be set before a restart runs with loadsOnRestart, which
        // dereferences it.
        MelvoraRouteLoad *state = nullptr;
        RouteLoadKey key { 1, ProfileId(7) };

        MelvoraRouteLoad::Check isCurrent()
        {
            return [this] { return current; };
        }
        MelvoraRouteLoad::Check canRestart()
        {
            return [this] { return connected; };
        }
        MelvoraRouteLoad::Action action()
        {
            return [this]() -> QCoro::Task<std::optional<QString>> {
                ++restarts;
                // The load is reported from inside the action, before the reload ends, so the
                // state must not turn the key to failed afterwards.
                if (loadsOnRestart)
                    state->loaded(key);
                // An empty optional means the restart went well, even if no routes were loaded; a
                // string is the reason it failed.
                co_return restartFailure;
            };
        }
        MelvoraRouteLoad::Warn warn()
        {
            return [this](const QString &stage, const QString &error) { warnings << stage + u": "_s + error; };
        }
    };

    TEST(RouteLoadState, OneAutomaticRestartPerProfileAndEpoch)
    {
        Session s;
        MelvoraRouteLoad state(s.warn());
        s.state = &state;
        state.failed(s.key, s.isCurrent(), s.canRestart(), s.action());
        // The reload has started but not ended when failed() returns, so the reloading phase can
        // be read before any waiting.
        ASSERT_TRUE(state.state());
        EXPECT_EQ(state.state()->phase, RouteLoadPhase::reloading);
        EXPECT_TRUE(state.inFlight(s.key));
        // A failure while the reload runs is ignored.
        state.failed(s.key, s.isCurrent(), s.canRestart(), s.action());
        ASSERT_TRUE(TestWait::until([&] { return !state.inFlight(s.key); }));
        EXPECT_EQ(s.restarts, 1);
        // The restart did not load the routes: the failure card.
        EXPECT_EQ(state.state(), (RouteLoadState { s.key, RouteLoadPhase::failed }));

        // The same profile in the same session fails at once.
        state.failed(s.key, s.isCurrent(), s.canRestart(), s.action());
        EXPECT_EQ(state.state()->phase, RouteLoadPhase::failed);
        EXPECT_FALSE(state.inFlight(s.key));

        // A new sign-in session allows one more, which loads this time.
        s.key = RouteLoadKey { 2, ProfileId(7) };
        s.loadsOnRestart = true;
        state.failed(s.key, s.isCurrent(), s.canRestart(), s.action());
        ASSERT_TRUE(TestWait::until([&] { return !state.inFlight(s.key); }));
        // The count covers the whole test: one restart for epoch 1, none for the repeated failure,
        // one for epoch 2.
        EXPECT_EQ(s.restarts, 2);
        // Loading clears the state altogether instead of leaving a phase behind; wasLoaded() is
        // what still remembers the key.
        EXPECT_FALSE(state.state());
        EXPECT_TRUE(state.wasLoaded(s.key));
    }

    TEST(RouteLoadState, DisconnectedFailsAtOnceWithoutUsingTheRestart)
    {
        Session s;
        MelvoraRouteLoad state(s.warn());
        s.state = &state;
        s.connected = false;
        state.failed(s.key, s.isCurrent(), s.canRestart(), s.action());
        EXPECT_EQ(state.state(), (RouteLoadState { s.key, RouteLoadPhase::failed }));
        // An entry here would mark the automatic restart as spent, and the failure after
        // reconnecting would then go straight to the failed phase.
        EXPECT_TRUE(state.autoRestarted().isEmpty());
        EXPECT_EQ(s.restarts, 0);
        // Connected later, the profile still has its automatic restart.
        s.connected = true;
        state.failed(s.key, s.isCurrent(), s.canRestart(), s.action());
        EXPECT_EQ(state.state()->phase, RouteLoadPhase::reloading);
    }

    TEST(RouteLoadState, StaleKeysDoNothingAndReloadsShareOneRun)
    {
        Session s;
        MelvoraRouteLoad state(s.warn());
        s.state = &state;
        // With a stale key, failed() must not even record a state, and reload() must end without
        // calling the action.
        s.current = false;
        state.failed(s.key, s.isCurrent(), s.canRestart(), s.action());
        EXPECT_FALSE(state.state());
        runTask(state.reload(s.key, s.isCurrent(), s.action()));
        EXPECT_EQ(s.restarts, 0);

        s.current = true;
        // Both tasks are created before either is waited for, so the second call finds the first
        // run in flight. Both must finish, yet the action runs once.
        TaskProbe<void> first(state.reload(s.key, s.isCurrent(), s.action()));
        TaskProbe<void> second(state.reload(s.key, s.isCurrent(), s.action()));
        ASSERT_TRUE(first.wait());
        ASSERT_TRUE(second.wait());
        EXPECT_EQ(s.restarts, 1);
        EXPECT_EQ(state.state()->phase, RouteLoadPhase::failed);
        // A late loaded() clears a failure as well, with no reload running.
        state.loaded(s.key);
        EXPECT_FALSE(state.state());
    }

    TEST(RouteLoadState, AFailedRestartIsWarnedAboutAndShowsTheFailure)
    {
        Session s;
        MelvoraRouteLoad state(s.warn());
        s.state = &state;
        s.restartFailure = u"core did not connect"_s;
        state.failed(s.key, s.isCurrent(), s.canRestart(), s.action());
        ASSERT_TRUE(TestWait::until([&] { return !state.inFlight(s.key); }));
        // The stage name "restart" comes from the state; the Session only joins it to the error
        // text.
        EXPECT_EQ(s.warnings, QStringList { u"restart: core did not connect"_s });
        EXPECT_EQ(state.state(), (RouteLoadState { s.key, RouteLoadPhase::failed }));

        // A restart that went well says nothing; nor does one whose key went
        // stale meanwhile.
        s.warnings.clear();
        s.restartFailure.reset();
        runTask(state.reload(s.key, s.isCurrent(), s.action()));
        s.restartFailure = u"core did not connect"_s;
        // The key is current when the reload starts and goes stale inside the action, so the state
        // has to ask isCurrent again before it warns. The lambda is a named variable because its
        // coroutine uses the capture and the closure must outlive the run.
        const auto staleAfterRestart = [&s]() -> QCoro::Task<std::optional<QString>> {
            s.current = false;
            co_return s.restartFailure;
        };
        runTask(state.reload(s.key, s.isCurrent(), staleAfterRestart));
        EXPECT_TRUE(s.warnings.isEmpty()) << s.warnings.join(u'\n').toStdString();
    }

    // What counts is a member that is itself a group, such as Selector or URLTest, under a name
    // that is not reserved. The holder's own name does not matter: GLOBAL holding a Selector
    // called Melvora is loaded, while X holding Selectors called GLOBAL and PASS is not.
    TEST(RouteLoadState, LoadedRoutesNeedAMemberGroupOfTheProfile)
    {
        const auto member = [](const char *name, const char *type) {
            return Proxy { .name = QString::fromUtf8(name), .type = QString::fromUtf8(type) };
        };
        const auto groupOf = [](const char *name, QList<Proxy> members) {
            Group group;
            group.name = QString::fromUtf8(name);
            group.all = SharedList<Proxy>(std::move(members));
            return group;
        };
        struct Case
        {
            const char *name;
            QList<Group> groups;
            bool loaded;
        };
        const Case cases[] = {
            { "nothing", {}, false },
            { "only GLOBAL with built-ins",
                { groupOf("GLOBAL", { member("DIRECT", "Direct"), member("REJECT", "Reject") }) }, false },
            { "selector of plain nodes", { groupOf("S", { member("HK", "Vmess"), member("JP", "Trojan") }) }, false },
            { "member selector", { groupOf("GLOBAL", { member("Melvora", "Selector") }) }, true },
            { "member url-test", { groupOf("Melvora", { member("Auto", "URLTest"), member("HK", "Vmess") }) }, true },
            { "reserved member names", { groupOf("X", { member("GLOBAL", "Selector"), member("PASS", "Selector") }) },
                false },
        };
        for (const Case &c : cases)
            EXPECT_EQ(hasLoadedRoutes(c.groups), c.loaded) << c.name;
    }

    TEST(RouteLoadState, StoredSubscriptionRoutesAreReadOffTheUiThread)
    {
        QTemporaryDir dir;
        struct Case
        {
            const char *name;
            QByteArray yaml;
            bool routes;
        };
        // One proxy with both a name and a type is enough. In the last case 3 is no mapping and
        // {name: a} has no type, but these are skipped and HK still counts. Broken YAML answers
        // false rather than throwing.
        const Case cases[] = {
            { "empty file", "", false },
            { "not a mapping", "- a\n- b\n", false },
            { "invalid yaml", "proxies: [\n", false },
            { "empty proxies", "proxies: []\n", false },
            { "one good among bad", "proxies:\n  - 3\n  - {name: a}\n  - {name: HK, type: ss}\n", true },
        };
        for (const Case &c : cases) {
            // The case name doubles as the file name, so it must be unique and valid in a path.
            const QString path = dir.filePath(QString::fromUtf8(c.name) + u".yaml"_s);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.yaml);
            // Closing flushes the buffered bytes; the check opens the file by its path and must
            // see all of it.
            file.close();
            EXPECT_EQ(runTask(storedSubscriptionHasRoutes(path)), c.routes) << c.name;
        }
        EXPECT_FALSE(runTask(storedSubscriptionHasRoutes(dir.filePath(u"missing.yaml"_s))));
    }

    TEST(RouteLoadState, StoredRoutesAreFoundInBoundedMemory)
    {
        // Two million list items before the one proxy that counts: a reader
        // that builds the document needs about a gigabyte for it.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"big.yaml"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray items;
        // Exactly the final size: 2 << 20 is 2,097,152 rounds of two bytes each, which makes
        // 4,194,304 bytes.
        items.reserve(4 << 20);
        for (int i = 0; i < 2 << 20; ++i)
            items += "1,";
        file.write("mixed-port: 7890\nproxies: [" + items + "{name: HK, type: ss}]\n");
        file.close();

        // The cap is 64 MiB for a file of about 4 MiB, which leaves room to scan it but not to
        // build every item. The answer travels as an exit code, so true becomes 1 to stay apart
        // from the codes for failure.
        const int found = MemoryLimit::exitCodeWithin(64 << 20, [&path] { return profileFileHasRoutes(path) ? 1 : 0; });
        EXPECT_EQ(found, 1) << "0: no routes found, 98: the check threw, -1: the check died";
    }

    // The last path segment becomes ***, the host and the words around it stay, and the text after
    // the line break is dropped.
    TEST(RouteLoadState, WarningKeepsTheFirstRedactedLine)
    {
        EXPECT_EQ(routeLoadWarningText(u"apply config"_s, u"GET https://a.example/s/abcdef0123456789 failed\nsecond"_s),
            u"[GROUPS-EMPTY] apply config: GET https://a.example/s/*** failed"_s);
    }
}
