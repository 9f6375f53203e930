/*
 * Checks the rules by which imports, session transitions and commits keep out of each other's way.
 * An import is joined to a running one of the same epoch and refused while a transition holds
 * admission closed. A transition may be nested, and each begin needs its own end. Flags set by an
 * operation count only while it holds the claim, and commits pass one at a time through a barrier.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "RunTask.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"

using namespace Qt::StringLiterals;

namespace
{
    class MelvoraCoordinatorTest : public testing::Test
    {
    protected:
        MelvoraSubscriptionCoordinator coordinator;
        // Owners are passed by address, so the equal values do not matter.
        const int ownerA = 0;
        const int ownerB = 0;
    };

    // The gate is taken by value so that the coroutine keeps its own copy. Several callers pass a
    // temporary, which a reference would outlive.
    QCoro::Task<bool> awaitGate(Completer<bool> gate)
    {
        const bool value = co_await gate;
        co_return value;
    }

    TEST_F(MelvoraCoordinatorTest, importsOfOneEpochAreJoined)
    {
        Completer<bool> gate;
        QList<MelvoraSubscriptionOperation> started;
        const auto start = [&](MelvoraSubscriptionOperation operation) {
            started.append(operation);
            return awaitGate(gate);
        };
        const auto first = coordinator.runImport(3, start);
        // The second call must return the running import without calling start again, which is why
        // only one operation is recorded.
        const auto second = coordinator.runImport(3, start);
        ASSERT_TRUE(first && second);
        EXPECT_EQ(started.size(), 1);
        EXPECT_EQ(started.first().epoch, 3);
        EXPECT_EQ(started.first().toString(), u"MelvoraOp#%1(epoch=3)"_s.arg(started.first().id));

        // Another epoch is not blocked by the running import.
        const auto other = coordinator.runImport(4, [&](MelvoraSubscriptionOperation operation) {
            started.append(operation);
            // Nothing completes this gate, so the import of epoch 4 stays under way to the end of
            // the test.
            return awaitGate(Completer<bool>());
        });
        ASSERT_TRUE(other);
        EXPECT_EQ(started.size(), 2);

        gate.complete(true);
        // The lambda has no captures and takes the result as a parameter, because the coroutine
        // outlives this temporary lambda: parameters are copied into its frame, captures are not.
        TaskProbe<bool> joined([](Completer<bool> result) -> QCoro::Task<bool> {
            const bool value = co_await result;
            co_return value;
        }(*second));
        ASSERT_TRUE(TestWait::until([&] { return joined.done(); }));
        EXPECT_TRUE(*joined.value());

        // The first import of epoch 3 has ended, so there is nothing left to join and a new
        // operation with a new id starts.
        const auto again = coordinator.runImport(3, [&](MelvoraSubscriptionOperation operation) {
            started.append(operation);
            return awaitGate(gate);
        });
        ASSERT_TRUE(again);
        EXPECT_EQ(started.size(), 3);
        EXPECT_NE(started.at(2).id, started.at(0).id);
    }

    TEST_F(MelvoraCoordinatorTest, failedLeaseEndKeepsAdmissionClosed)
    {
        QSignalSpy published(&coordinator, &MelvoraSubscriptionCoordinator::runtimeChanged);
        const auto outer = coordinator.beginSessionTransition(&ownerA);
        EXPECT_TRUE(coordinator.runtime().transitioning);
        EXPECT_FALSE(coordinator.admissionOpen());
        // A refused import returns an empty result, and its callback is not needed.
        EXPECT_FALSE(
            coordinator.runImport(1, [](MelvoraSubscriptionOperation) { return awaitGate(Completer<bool>()); }));

        // A begin inside an open transition joins the same lease, even for another owner, and only
        // raises the depth from 1 to 2.
        const auto inner = coordinator.beginSessionTransition(&ownerB);
        EXPECT_EQ(inner, outer);
        EXPECT_EQ(outer->depth, 2);
        // The copy has the same id and fields but is another object, so ending it must leave the
        // depth at 2.
        coordinator.endSessionTransition(std::make_shared<TransitionLease>(*outer), true); // not the open lease
        EXPECT_EQ(outer->depth, 2);
        // One failed end marks the lease for good: the depth drops to 1, and the successful last
        // end below closes the lease without opening admission.
        coordinator.endSessionTransition(inner, false);
        EXPECT_EQ(outer->toString(), u"TransitionLease#%1(Object, depth=1, CLOSED)"_s.arg(outer->id));
        coordinator.endSessionTransition(outer, true);
        EXPECT_FALSE(coordinator.openLease());
        EXPECT_TRUE(coordinator.runtime().transitioning);
        EXPECT_FALSE(coordinator.admissionOpen());
        EXPECT_FALSE(
            coordinator.runImport(1, [](MelvoraSubscriptionOperation) { return awaitGate(Completer<bool>()); }));

        // Only a transition whose every end succeeds opens it again.
        const auto next = coordinator.beginSessionTransition(&ownerA);
        EXPECT_NE(next->id, outer->id);
        coordinator.endSessionTransition(next, true);
        EXPECT_TRUE(coordinator.admissionOpen());
        // The nested begin, the failed end and the begin made while still closed change nothing
        // that observers can see, so they add no signals.
        EXPECT_EQ(published.count(), 2); // closed, then opened again
    }

    TEST_F(MelvoraCoordinatorTest, importFlagsFollowTheClaim)
    {
        const MelvoraSubscriptionOperation old { 10, 1 };
        const MelvoraSubscriptionOperation fresh { 11, 2 };
        coordinator.setImporting(old, true);
        EXPECT_TRUE(coordinator.runtime().importing);
        // The transition clears the flag and takes the claim away from the old operation, whose
        // later reports must not disturb the new import.
        const auto lease = coordinator.beginSessionTransition(&ownerA);
        EXPECT_FALSE(coordinator.runtime().importing);
        coordinator.endSessionTransition(lease, true);

        coordinator.setImporting(fresh, true);
        coordinator.setImporting(old, false); // lost its claim
        coordinator.setFailed(old, true);
        EXPECT_TRUE(coordinator.runtime().importing);
        EXPECT_FALSE(coordinator.runtime().failed);
        coordinator.setFailed(fresh, true);
        EXPECT_TRUE(coordinator.runtime().failed);
        coordinator.setFailed(old, false); // clearing is always taken
        EXPECT_FALSE(coordinator.runtime().failed);
        coordinator.setImporting(fresh, false);
        EXPECT_FALSE(coordinator.runtime().importing);
    }

    TEST_F(MelvoraCoordinatorTest, retiredAndPendingIds)
    {
        QSignalSpy published(&coordinator, &MelvoraSubscriptionCoordinator::runtimeChanged);
        // An empty set changes nothing, so it must not wake observers.
        coordinator.retireProfiles({});
        EXPECT_EQ(published.count(), 0);
        coordinator.retireProfiles({ 1, 2 });
        // Ids are merged, not replaced: {1, 2} and {2, 3} give {1, 2, 3}, with one signal for each
        // call.
        coordinator.retireProfiles({ 2, 3 });
        EXPECT_EQ(coordinator.retiredProfileIds(), (QSet<qint64> { 1, 2, 3 }));
        EXPECT_TRUE(coordinator.isRetiredProfile(3));
        EXPECT_EQ(published.count(), 2);

        coordinator.rememberPendingCleanup({ 7 });
        coordinator.rememberPendingCleanup({ 8 });
        EXPECT_EQ(coordinator.pendingCleanupIds(), (QSet<qint64> { 7, 8 }));
        coordinator.clearPendingCleanup();
        EXPECT_TRUE(coordinator.pendingCleanupIds().isEmpty());
    }

    TEST_F(MelvoraCoordinatorTest, commitBarrierRunsInOrderAndSurvivesAFailure)
    {
        QStringList order;
        Completer<bool> firstGate;
        TaskProbe<int> first(coordinator.runInCommitBarrier([&]() -> QCoro::Task<int> {
            order.append(u"first start"_s);
            co_await firstGate;
            order.append(u"first end"_s);
            // The exception must reach the caller of this commit only, and still let the next one
            // in the queue run.
            throw std::runtime_error("commit failed");
        }));
        // This callback runs long after the statement that creates it has ended, so the barrier
        // has to keep its own copy.
        TaskProbe<int> second(coordinator.runInCommitBarrier([&]() -> QCoro::Task<int> {
            order.append(u"second"_s);
            co_return 2;
        }));
        TaskProbe<int> third(coordinator.runInCommitBarrier([&]() -> QCoro::Task<int> {
            order.append(u"third"_s);
            co_return 3;
        }));
        // Only the first commit may have started, although all three have been handed over.
        EXPECT_EQ(order, QStringList { u"first start"_s });
        firstGate.complete(true);
        ASSERT_TRUE(TestWait::until([&] { return first.done() && second.done() && third.done(); }));
        EXPECT_EQ(order, (QStringList { u"first start"_s, u"first end"_s, u"second"_s, u"third"_s }));
        EXPECT_EQ(errorText(first.error()), "commit failed");
        EXPECT_EQ(second.value(), 2);
        EXPECT_EQ(third.value(), 3);
    }
}
