/*
 * Checks that destroying an action while one of its calls is suspended leaves that call suspended
 * for good. Each case starts a call, keeps it waiting on a gate of the fake core or on a fake
 * clock delay, destroys the action and only then lets the answer through. Event loop rounds
 * follow, so that a wait resumed by mistake would have run before the checks. The checks look from
 * outside: the probe on the call stays unfinished, and the state shared through the harness is as
 * it was.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>

#include "ActionHarness.h"
#include "NoRouteLoad.h"
#include "RunTask.h"
#include "Wait.h"
#include "actions/SetupAction.h"
#include "providers/ConnectionState.h"
#include "providers/StoredLists.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// A reply that arrives after the action waiting for it went must not resume
// that action: the waits end there, and nothing reaches the caller either.

namespace
{
    /// Runs what the event loop has queued, and what that queues in turn, a
    /// few rounds deep: resumed waits are queued calls.
    void drainEvents()
    {
        // Queued calls run in posting order, so the flag turns true only after what was queued
        // before it. One round thus covers one link in a chain of resumptions, and five rounds
        // cover five.
        for (int round = 0; round < 5; ++round) {
            bool reached = false;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
            // A failed assertion here leaves only this helper, which is why the callers wrap it in
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(TestWait::until([&reached] { return reached; }));
        }
    }

    // The order of the members matters: the database path comes from dir and the harness takes the
    // database, so each must be built first. Destruction runs in reverse, so the setup action goes
    // before the harness it works on.
    struct SetupWorld
    {
        SetupWorld()
            : database(dir.filePath(u"database.sqlite"_s))
            , h(&database)
        {
            h.core.connected = true;
            h.core.profileConfig = Json::parse(R"({"proxies":[],"rules":["MATCH,DIRECT"]})");
            h.core.groupAnswers = { QList<Group> { ActionHarness::group(u"G"_s) } };
            QDir().mkpath(dir.filePath(u"profiles"_s));
            // The number in the file name matches the id of the profile made current below.
            QFile file(dir.filePath(u"profiles/7.yaml"_s));
            if (file.open(QIODevice::WriteOnly))
                file.write("proxies: []\n");
            file.close();
            Profile profile;
            profile.id = ProfileId(7);
            profile.label = u"local"_s;
            h.container->notifier(profilesProvider).setAndReorder({ profile });
            h.container->notifier(currentProfileIdProvider).setValue(ProfileId(7));
            SetupAction::Dependencies dependencies = h.setupDependencies(noRouteLoad, dir.path());
            // The count shows from outside whether an apply went on to this hook.
            dependencies.hooks.syncProviders = [this] { ++providerSyncs; };
            setup = std::make_unique<SetupAction>(std::move(dependencies));
        }

        QTemporaryDir dir;
        Database database;
        ActionHarness h;
        NoRouteLoad noRouteLoad;
        std::unique_ptr<SetupAction> setup;
        int providerSyncs = 0;
    };
}

TEST(TornDownActionsTest, ASetupActionGoneWhileTheCoreAnswersIsNotResumed)
{
    // One point at which an apply can be suspended: hold is set before the apply starts, held
    // tells that the core was reached, and release lets the answer through.
    struct Case
    {
        const char *name;
        std::function<void(FakeCorePort &)> hold;
        std::function<bool(const FakeCorePort &)> held;
        std::function<void(FakeCorePort &)> release;
    };
    const QList<Case> cases {
        { "reading the groups the configuration brought", [](FakeCorePort &core) { core.holdGroups = true; },
            [](const FakeCorePort &core) { return core.groupReads > 0; },
            [](FakeCorePort &core) { core.groupsGate.complete(); } },
        { "loading the configuration", [](FakeCorePort &core) { core.holdSetup = true; },
            [](const FakeCorePort &core) { return !core.setupCalls.isEmpty(); },
            [](FakeCorePort &core) { core.setupGate.complete(); } },
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        SetupWorld world;
        entry.hold(world.h.core);
        TaskProbe<bool> applying(world.setup->applyProfile({ .force = true }));
        // Without this wait the action could go before the apply reached the core, and the case
        // would pass without testing the held answer.
        ASSERT_TRUE(TestWait::until([&] { return entry.held(world.h.core); }));
        ASSERT_FALSE(applying.done());
        // Taken while the apply is suspended, so the comparison covers only what happens after the
        // action is gone.
        const std::optional<QString> hashBefore = world.h.global.lastAppliedConfigHash;

        // The action must go before the release; the other way round, the answer would arrive
        // while it still lives.
        world.setup.reset();
        entry.release(world.h.core);
        ASSERT_NO_FATAL_FAILURE(drainEvents());
        EXPECT_FALSE(applying.done()) << "the apply of a gone action answered its caller";
        EXPECT_EQ(world.providerSyncs, 0);
        EXPECT_EQ(world.h.global.lastAppliedConfigHash, hashBefore);
    }
}

TEST(TornDownActionsTest, TheProxiesAndCoreActionsGoneWhileTheCoreAnswersAreNotResumed)
{
    ActionHarness h;
    h.core.connected = true;
    h.core.groupAnswers = { QList<Group> { ActionHarness::group(u"G"_s) } };

    // The groups read outlives the proxies action.
    auto proxies = std::make_unique<ProxiesAction>(
        ProxiesAction::Dependencies { .global = h.global, .core = h.core, .clock = h.clock, .debouncer = h.debouncer });
    h.core.holdGroups = true;
    TaskProbe<std::optional<bool>> refreshing(proxies->refreshGroups(true));
    // The refresh reaches the held read within the call itself, so no event loop wait is needed
    // here.
    ASSERT_EQ(h.core.groupReads, 1);
    proxies.reset();
    h.core.groupsGate.complete();
    ASSERT_NO_FATAL_FAILURE(drainEvents());
    EXPECT_FALSE(refreshing.done()) << "the refresh of a gone action answered its caller";
    // The core had the group G to answer with, so an empty list shows that the answer was not
    // stored.
    EXPECT_TRUE(h.container->read(groupsProvider).get().isEmpty());

    // The start outlives the core action, while the connecting state shows
    // and while the core starts.
    for (const bool heldStart : { false, true }) {
        SCOPED_TRACE(heldStart ? "the core starts" : "the connecting state shows");
        h.core.holdStart = heldStart;
        // A completer completes only once, so the gate completed in the first pass would not hold
        // the start in the second.
        h.core.startGate = Completer<> {};
        auto coreAction = std::make_unique<CoreAction>(h.global, h.core, h.clock);
        TaskProbe<void> connecting(coreAction->connectCore());
        // Moving the clock first takes the call past the connecting delay and on to the held
        // start. In the other pass it is still in that delay when the action goes.
        if (heldStart)
            h.clock.advance(300ms);
        ASSERT_FALSE(connecting.done());
        coreAction.reset();
        // Both the gate and the clock are let go, so whichever wait this pass stopped in gets its
        // answer.
        h.core.startGate.complete();
        h.clock.advance(300ms);
        ASSERT_NO_FATAL_FAILURE(drainEvents());
        EXPECT_FALSE(connecting.done()) << "the start of a gone action answered its caller";
        EXPECT_EQ(h.container->read(coreStatusProvider), CoreStatus::connecting);
    }
}
