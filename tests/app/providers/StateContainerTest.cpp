/*
 * Drives a StateContainer through a handful of tiny providers and checks when it builds, caches,
 * notifies and drops their values. Writable notifiers hold a counter, a point, a shared list and a
 * tag, and derived providers read the point and counter through ref.watch, so one write travels
 * from notifier to derived value to listener. The providers are constants shared by the tests,
 * while the state lives in the container that each test creates. Build counts and the awaited
 * answer are globals, because the provider lambdas capture nothing, and they must be reset before
 * a test relies on them. Where release or resumption needs the event loop, the tests wait with
 * TestWait::until.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QSizeF>

#include <memory>
#include <stdexcept>

#include "Wait.h"
#include "async/Completer.h"
#include "models/Shared.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"

namespace
{
    struct Point
    {
        int x = 0;
        int y = 0;
        bool operator==(const Point &) const = default;
    };

    class Counter final : public AutoDisposeNotifierMixin<int>
    {
    public:
        int build(StateRef &) override { return 1; }
        // Returns the value from before the write, so one call proves both sides: starting from 1
        // it returns 1 and leaves 2 behind.
        int add()
        {
            const int before = value();
            setValue(before + 1);
            return before;
        }
    };

    class PointState final : public AutoDisposeNotifierMixin<Point>
    {
    public:
        Point build(StateRef &) override { return {}; }
    };

    // Its state is a shared list, which the container compares by instance and not by content,
    // unlike the Point record above.
    class Names final : public AutoDisposeNotifierMixin<SharedTextList>
    {
    public:
        SharedTextList build(StateRef &) override { return {}; }
    };

    // Receives the family argument through its constructor and builds to it, so a member's first
    // value tells which argument created it.
    class Tagged final : public AutoDisposeNotifierMixin<QString>
    {
    public:
        explicit Tagged(const QString &tag)
            : m_tag(tag)
        {
        }
        QString build(StateRef &) override { return m_tag; }

    private:
        QString m_tag;
    };

    // Its build stays in the loading state for good, so data can come from nowhere but an explicit
    // setValue.
    class Pending final : public AsyncNotifierMixin<int>
    {
    public:
        AsyncValue<int> build(StateRef &) override { return AsyncValue<int>::loading(); }
    };

    const NotifierProvider<Counter> counterProvider { QStringLiteral("counterProvider"), Lifetime::keepAlive };
    // Uses the same notifier class as counterProvider but has state of its own, so the two
    // lifetimes can be compared side by side in one container.
    const NotifierProvider<Counter> disposableCounterProvider { QStringLiteral("disposableCounterProvider"),
        Lifetime::autoDispose };
    const NotifierProvider<PointState> pointProvider { QStringLiteral("pointProvider"), Lifetime::keepAlive };
    const NotifierProvider<Names> namesProvider { QStringLiteral("namesProvider"), Lifetime::keepAlive };
    const NotifierFamily<Tagged, QString> taggedProvider { QStringLiteral("taggedProvider"), Lifetime::autoDispose };
    const NotifierProvider<Pending> pendingProvider { QStringLiteral("pendingProvider"), Lifetime::keepAlive };

    // Counts how often each derived build function ran. An expected value alone could not tell a
    // cached result from a recomputed one.
    struct Counts
    {
        int sum = 0;
        int xOnly = 0;
        int doubled = 0;
    };
    // Lives at namespace scope because the provider lambdas below are captureless and outlast any
    // single fixture.
    Counts stateTestCounts;

    // Depends on two sources, so a write to either makes it stale. With the initial point (0, 0)
    // and counter 1 it gives 0 + 0 + 1 = 1.
    const DerivedProvider<int> sumProvider { QStringLiteral("sumProvider"), [](StateRef &ref) {
                                                ++stateTestCounts.sum;
                                                const Point point = ref.watch(pointProvider);
                                                return point.x + point.y + ref.watch(counterProvider);
                                            } };
    // Watches through a selector, so the dependency is on x and not on the whole point: going from
    // (0, 0) to (0, 5) does not rerun this build.
    const DerivedProvider<int> xOnlyProvider { QStringLiteral("xOnlyProvider"), [](StateRef &ref) {
                                                  ++stateTestCounts.xOnly;
                                                  return ref.watch(pointProvider, [](const Point &p) { return p.x; });
                                              } };
    // Sits one step further down the chain from the point, to show that a recompute stops where a
    // value stays the same.
    const DerivedProvider<int> doubledXProvider { QStringLiteral("doubledXProvider"), [](StateRef &ref) {
                                                     ++stateTestCounts.doubled;
                                                     return 2 * ref.watch(xOnlyProvider);
                                                 } };
    const DerivedFamily<int, int> timesProvider { QStringLiteral("timesProvider"),
        [](StateRef &ref, const int &factor) { return factor * ref.watch(counterProvider); } };

    // The test keeps this handle and completes it while the provider's coroutine waits on a copy,
    // so copies of a Completer must share one result.
    Completer<int> stateTestAnswer;
    const AsyncDerivedProvider<int> answerProvider { QStringLiteral("answerProvider"),
        [](StateRef &) -> QCoro::Task<int> {
            // Copied into the coroutine frame, so that a test can put a new Completer into the
            // global while this build is suspended without changing what it awaits.
            Completer<int> answer = stateTestAnswer;
            const int value = co_await answer;
            co_return value;
        } };

    class StateContainerTest : public ::testing::Test
    {
    protected:
        // The counts are global and would otherwise carry over from the test that ran before.
        void SetUp() override { stateTestCounts = {}; }

        // Declared before the container, which is constructed from it; members are destroyed in
        // reverse order, so the container goes first.
        StateServices services;
        StateContainer container { services };
    };

    TEST_F(StateContainerTest, WritesNotifyByTheContainersEquality)
    {
        // Each case: a write, and whether the listener hears of it.
        int pointCalls = 0;
        int namesCalls = 0;
        // Without fireImmediately the initial value is not reported, which is why both counts are
        // still 0 when the first write happens.
        auto pointSub = container.listen(pointProvider, nullptr, [&](const Point &) { ++pointCalls; });
        auto namesSub = container.listen(namesProvider, nullptr, [&](const SharedTextList &) { ++namesCalls; });
        auto &points = container.notifier(pointProvider);
        auto &names = container.notifier(namesProvider);

        points.setValue(Point { 0, 0 }); // equal record: silent
        EXPECT_EQ(pointCalls, 0);
        points.update([](Point p) { return p; }); // update to an equal value: nothing assigned
        EXPECT_EQ(pointCalls, 0);
        points.update([](Point p) {
            p.x = 3;
            return p;
        });
        EXPECT_EQ(pointCalls, 1);
        EXPECT_EQ(container.read(pointProvider).x, 3);

        // Kept in a local so that two writes can pass the same instance. The last write builds its
        // own list with equal text and therefore counts as a change.
        const SharedTextList list { QStringLiteral("a") };
        names.setValue(list);
        EXPECT_EQ(namesCalls, 1);
        names.setValue(list); // the same instance again: silent
        EXPECT_EQ(namesCalls, 1);
        names.setValue(SharedTextList { QStringLiteral("a") }); // a new but equal list notifies
        EXPECT_EQ(namesCalls, 2);
    }

    // The immediate call has no previous value, giving (none, 1), and add() then reports (1, 2).
    // The optional in the callback tells a first report from a change.
    TEST_F(StateContainerTest, ListenGivesPreviousAndNextAndCanFireImmediately)
    {
        std::vector<std::pair<std::optional<int>, int>> calls;
        auto sub = container.listen(
            counterProvider, nullptr,
            [&](const std::optional<int> &previous, const int &next) { calls.emplace_back(previous, next); },
            StateListen::fireImmediately);
        EXPECT_EQ(container.notifier(counterProvider).add(), 1);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], std::make_pair(std::optional<int>(), 1));
        EXPECT_EQ(calls[1], std::make_pair(std::optional<int>(1), 2));

        // The add() that follows still moves the counter from 2 to 3, but the closed subscription
        // must not record it, so the size stays at 2.
        sub.close();
        container.notifier(counterProvider).add();
        EXPECT_EQ(calls.size(), 2u);
    }

    // The subscription itself stays open here; the destroyed context object alone has to silence
    // the callback.
    TEST_F(StateContainerTest, ListenerWithAGoneContextIsNeverCalled)
    {
        int calls = 0;
        auto context = std::make_unique<QObject>();
        auto sub = container.listen(counterProvider, context.get(), [&](int) { ++calls; });
        context.reset();
        container.notifier(counterProvider).add();
        EXPECT_EQ(calls, 0);
    }

    // Uses plain TEST because the override goes in at construction, which the fixture's ready-made
    // container does not allow. The seed 41 stands in for build's 1, yet add() still works on it:
    // it returns 41 and leaves 42.
    TEST(StateContainerSeedTest, SeededValueReplacesBuildButKeepsOperations)
    {
        StateServices services;
        StateContainer container(services, { counterProvider.overrideWithValue(41) });
        EXPECT_EQ(container.read(counterProvider), 41);
        EXPECT_EQ(container.notifier(counterProvider).add(), 41);
        EXPECT_EQ(container.read(counterProvider), 42);
    }

    TEST_F(StateContainerTest, FamilyMembersHaveIdentityPerArgument)
    {
        EXPECT_EQ(taggedProvider(QStringLiteral("a")), taggedProvider(QStringLiteral("a")));
        EXPECT_FALSE(taggedProvider(QStringLiteral("a")) == taggedProvider(QStringLiteral("b")));
        // A member hashes like its bare argument, so the family name does not enter the hash;
        // telling members of different families apart is left to equality.
        EXPECT_EQ(qHash(taggedProvider(QStringLiteral("a"))), qHash(QStringLiteral("a")));
        EXPECT_EQ(taggedProvider(QStringLiteral("a")).toString(), QStringLiteral("taggedProvider(a)"));
        EXPECT_EQ(taggedProvider.toString(), QStringLiteral("taggedProvider"));
        EXPECT_TRUE(taggedProvider(QStringLiteral("a")).isAutoDispose());

        // The two subscriptions hold the auto-dispose members alive. Without them a written value
        // could be released and rebuilt from the tag before it is read back.
        auto subA = container.listen(taggedProvider(QStringLiteral("a")), nullptr, [](const QString &) {});
        auto subB = container.listen(taggedProvider(QStringLiteral("b")), nullptr, [](const QString &) {});
        container.notifier(taggedProvider(QStringLiteral("a"))).setValue(QStringLiteral("changed"));
        EXPECT_EQ(container.read(taggedProvider(QStringLiteral("a"))), QStringLiteral("changed"));
        EXPECT_EQ(container.read(taggedProvider(QStringLiteral("b"))), QStringLiteral("b"));
    }

    // Covers both ways an auto-dispose state ends: at once when its last listener closes, and from
    // the event loop when nobody listened in the first place.
    TEST_F(StateContainerTest, AutoDisposeContainerStartsAfreshAfterItsLastListener)
    {
        auto sub = container.listen(disposableCounterProvider, nullptr, [](int) {});
        container.notifier(disposableCounterProvider).add();
        EXPECT_EQ(container.read(disposableCounterProvider), 2);
        // Kept to look at the old notifier after the state is gone. It is dereferenced right after
        // close(), so the object must still exist then, though no longer mounted.
        QPointer<Counter> notifier = &container.notifier(disposableCounterProvider);
        sub.close();
        EXPECT_FALSE(container.exists(disposableCounterProvider));
        EXPECT_FALSE(notifier->mounted());
        // Reading creates the state anew through build, so the 2 from before is lost and the value
        // is 1 again.
        EXPECT_EQ(container.read(disposableCounterProvider), 1);

        // A write while nothing listens is dropped once the event loop runs.
        container.notifier(disposableCounterProvider).add();
        EXPECT_TRUE(TestWait::until([&] { return !container.exists(disposableCounterProvider); }));
        EXPECT_EQ(container.read(disposableCounterProvider), 1);

        // Keep-alive containers keep what they were given.
        container.notifier(counterProvider).add();
        // The read just above created the disposable state once more without a listener. Waiting
        // for its release proves that the cleanup has run, so the keep-alive counter checked next
        // has survived it: 1 + 1 = 2.
        EXPECT_TRUE(TestWait::until([&] { return !container.exists(disposableCounterProvider); }));
        EXPECT_EQ(container.read(counterProvider), 2);
    }

    // A plain int given to setValue ends up as the data of the AsyncValue, although build itself
    // never got past loading.
    TEST_F(StateContainerTest, AsyncNotifierAssignedWhileLoadingIsLoaded)
    {
        EXPECT_TRUE(container.read(pendingProvider).isLoading());
        container.notifier(pendingProvider).setValue(7);
        const AsyncValue<int> value = container.read(pendingProvider);
        EXPECT_TRUE(value.hasData());
        EXPECT_EQ(value.value(), 7);
    }

    TEST_F(StateContainerTest, DerivedValuesRecomputeLazilyAndOnlyForWhatTheyRead)
    {
        EXPECT_EQ(container.read(sumProvider), 1);
        EXPECT_EQ(container.read(sumProvider), 1);
        EXPECT_EQ(stateTestCounts.sum, 1); // cached while the event loop has not released it

        // With listeners attached the derived values follow each write by themselves, so the
        // counts below can be checked without reading first. Subscribing to the sum reuses the
        // cached value: its count reaches 2 only at the next write.
        auto sub = container.listen(doubledXProvider, nullptr, [](int) {});
        auto sumSub = container.listen(sumProvider, nullptr, [](int) {});
        EXPECT_EQ(stateTestCounts.xOnly, 1);
        EXPECT_EQ(stateTestCounts.doubled, 1);

        // y changes: the sum recomputes, the x selection does not change, so
        // nothing after it recomputes.
        container.notifier(pointProvider).setValue(Point { 0, 5 });
        EXPECT_EQ(stateTestCounts.sum, 2);
        EXPECT_EQ(stateTestCounts.xOnly, 1);
        EXPECT_EQ(stateTestCounts.doubled, 1);

        // Now x moves from 0 to 2, so the whole chain runs: the selection gives 2 and the doubled
        // value 4. The sum also reruns, for the third time.
        container.notifier(pointProvider).setValue(Point { 2, 5 });
        EXPECT_EQ(stateTestCounts.xOnly, 2);
        EXPECT_EQ(stateTestCounts.doubled, 2);
        EXPECT_EQ(container.read(doubledXProvider), 4);

        // The counter is read by the sum only.
        container.notifier(counterProvider).add();
        EXPECT_EQ(stateTestCounts.sum, 4);
        EXPECT_EQ(stateTestCounts.xOnly, 2);
        // Point (2, 5) and counter 2 give 2 + 5 + 2 = 9. The sum ran four times in total: the
        // first read, two point writes and one counter write.
        EXPECT_EQ(container.read(sumProvider), 9);
    }

    TEST_F(StateContainerTest, ListenersSeeACompleteSetOfValues)
    {
        // Listening to two values that both follow the point: inside either
        // listener, the other already shows the new point.
        std::vector<std::pair<int, int>> seen;
        // Each listener reads the other provider from inside its callback, which would expose a
        // stale value if listeners ran before all affected values were marked or recomputed.
        auto sumSub = container.listen(
            sumProvider, nullptr, [&](int sum) { seen.emplace_back(sum, container.read(doubledXProvider)); });
        auto xSub = container.listen(
            doubledXProvider, nullptr, [&](int doubled) { seen.emplace_back(container.read(sumProvider), doubled); });
        // Both writes count as one change. Notified separately, the sum would first be seen as 1 +
        // 0 + 1 = 2; batched, each listener fires once and sees 1 + 0 + 2 = 3 next to 2 * 1 = 2.
        container.batch([&] {
            container.notifier(pointProvider).setValue(Point { 1, 0 });
            container.notifier(counterProvider).add();
        });
        ASSERT_EQ(seen.size(), 2u);
        for (const auto &[sum, doubled] : seen) {
            EXPECT_EQ(sum, 3);
            EXPECT_EQ(doubled, 2);
        }
    }

    // The first write changes y alone, so the selected x stays 0 and nothing is reported. The
    // second moves x to 4, the single entry expected.
    TEST_F(StateContainerTest, SelectedListenerHearsOnlyItsPart)
    {
        std::vector<int> widths;
        auto sub = container.listenSelected(
            pointProvider, [](const Point &p) { return p.x; }, nullptr, [&](int x) { widths.push_back(x); });
        container.notifier(pointProvider).setValue(Point { 0, 1 });
        container.notifier(pointProvider).setValue(Point { 4, 1 });
        EXPECT_EQ(widths, std::vector<int>({ 4 }));
    }

    // Each factor is a derived value of its own over the same counter: 3 * 1 = 3 and 5 * 1 = 5,
    // then 3 * 2 = 6 once the counter has moved.
    TEST_F(StateContainerTest, FamilyOfDerivedValues)
    {
        auto sub = container.listen(timesProvider(3), nullptr, [](int) {});
        EXPECT_EQ(container.read(timesProvider(3)), 3);
        EXPECT_EQ(container.read(timesProvider(5)), 5);
        container.notifier(counterProvider).add();
        EXPECT_EQ(container.read(timesProvider(3)), 6);
    }

    TEST_F(StateContainerTest, AsyncDerivedValueLoadsAndCanBeAwaited)
    {
        // Must be set before the first listen, because that starts the build, and the build copies
        // whatever completer is in the global at that moment.
        stateTestAnswer = Completer<int>();
        std::vector<AsyncValue<int>::Status> states;
        auto sub = container.listen(
            answerProvider, nullptr, [&](const AsyncValue<int> &value) { states.push_back(value.status()); },
            StateListen::fireImmediately);
        std::optional<int> awaited;
        // Taken while the value is still loading, so the task has to wait for the answer instead
        // of returning a finished value.
        auto task = container.future<int>(answerProvider);
        auto chained = task.then([&](int value) { awaited = value; });
        stateTestAnswer.complete(42);
        EXPECT_TRUE(TestWait::until([&] { return awaited.has_value(); }));
        EXPECT_EQ(awaited, 42);
        EXPECT_EQ(states,
            std::vector<AsyncValue<int>::Status>({ AsyncValue<int>::Status::loading, AsyncValue<int>::Status::data }));

        // Invalidated: loading again, keeping the old value visible.
        stateTestAnswer = Completer<int>();
        // The new completer has to be in place before this call, since the rebuild copies the
        // global; with the old one it would await an answer that was already given.
        container.invalidate(answerProvider);
        const AsyncValue<int> reloading = container.read(answerProvider);
        EXPECT_TRUE(reloading.isLoading());
        // Loading and having a value are not exclusive here: during a reload the earlier 42 stays
        // readable, so a view need not go blank.
        EXPECT_EQ(reloading.value(), 42);
        stateTestAnswer.completeError(std::make_exception_ptr(std::runtime_error("boom")));
        // The failed build resumes from the event loop.
        EXPECT_TRUE(TestWait::until([&] { return container.read(answerProvider).hasError(); }));
        EXPECT_TRUE(container.read(answerProvider).hasError());
        // The error text is the what() of the exception that the awaited completer carried through
        // the coroutine.
        EXPECT_EQ(container.read(answerProvider).errorText(), QStringLiteral("boom"));
    }

    // A throwing build passes its exception to whoever reads and leaves no cached failure behind,
    // so the second read runs the lambda again and gets the counter's 1.
    TEST_F(StateContainerTest, FailingBuildReachesTheReaderAndRetriesNextTime)
    {
        // Static, so that the captureless provider lambda can see the flag and the test can switch
        // it between the two reads.
        static bool fail = true;
        static const DerivedProvider<int> flaky { QStringLiteral("flaky"), [](StateRef &ref) {
                                                     if (fail)
                                                         throw std::runtime_error("not ready");
                                                     return ref.watch(counterProvider);
                                                 } };
        EXPECT_THROW((void)container.read(flaky), std::runtime_error);
        fail = false;
        EXPECT_EQ(container.read(flaky), 1);
    }
}
