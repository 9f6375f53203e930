/*
 * Drives the latency test engine through a fake clock and a scripted core, so that the times are
 * exact and no real time passes. A test starts a coroutine in a TaskProbe, which runs it up to its
 * first wait, then moves the clock and looks at the requests sent, the values stored and the state
 * of the task. Two clocks of the engine matter throughout: the 10 ms a fake answer takes, and the
 * 2 s for which a key stays pending after its result. The value 0 stands for a running test and -1
 * for a failed one.
 */
#include <gtest/gtest.h>

#include "ProxiesTestHarness.h"
#include "RunTask.h"
#include "providers/RuntimeState.h"
#include "views/proxies/ProxiesSnapshot.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace
{
    Group proxiesGroup(const QString &name, GroupType type, const QList<Proxy> &members,
        std::optional<QString> now = std::nullopt, std::optional<QString> testUrl = std::nullopt)
    {
        Group group;
        group.name = name;
        group.type = type;
        group.all = SharedList<Proxy>(members);
        group.now = std::move(now);
        group.testUrl = std::move(testUrl);
        return group;
    }
}

class DelayTestEngineTest : public testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each TEST_F, so samples, pending keys and the
    // fake time do not carry over from one test to the next.
    ProxiesTestHarness h;
};

TEST_F(DelayTestEngineTest, GroupTestKeepsTwelveInFlightAndTestsEachOnce)
{
    // The clock has not moved yet, so no request can have been answered: the 12 in flight are
    // those the engine sends before it first has to wait.
    TaskProbe<tl::expected<void, QString>> probe(h.engine->delayTest(ProxiesTestHarness::nodes(30), std::nullopt));
    EXPECT_EQ(h.core.inFlight, 12);
    EXPECT_EQ(h.engine->inFlight(), 12);
    // An answer takes 10 ms, so 30 nodes need three rounds of 12, 12 and 6. The bound of 10 steps
    // turns a stalled batch into a failed assertion instead of an endless loop.
    for (int i = 0; i < 10 && !probe.done(); ++i)
        h.clock.advance(10ms);
    ASSERT_TRUE(probe.done());
    EXPECT_TRUE(probe.result().has_value());
    EXPECT_EQ(h.core.maxInFlight, 12);
    // The size of the list shows that 30 requests went out; the size of the set below shows that
    // they were 30 different names, with no node repeated and none left out.
    EXPECT_EQ(h.core.calls.size(), 30);
    EXPECT_EQ(QSet<QString>(h.core.calls.cbegin(), h.core.calls.cend()).size(), 30);
    // Tests start in list order.
    EXPECT_EQ(h.core.calls.first(), u"node-0"_s);
    // Index 12 is the first request sent after the initial 12, so a freed slot goes to the next
    // node of the list.
    EXPECT_EQ(h.core.calls.at(12), u"node-12"_s);
    // No answers are scripted for this node, so the fake core gives its default of 50.
    EXPECT_EQ(h.shown(h.defaultUrl(), u"node-29"_s), 50);
    EXPECT_EQ(h.container->read(sortNumProvider), 1);
}

TEST_F(DelayTestEngineTest, EmptyBatchStillRaisesTheSortCounterOnce)
{
    // The clock is not advanced here: an empty batch has nothing to wait for and still ends as a
    // success.
    EXPECT_TRUE(runTask(h.engine->delayTest({}, std::nullopt)).has_value());
    EXPECT_EQ(h.container->read(sortNumProvider), 1);
    EXPECT_TRUE(h.core.calls.isEmpty());
}

TEST_F(DelayTestEngineTest, RetriesOnceAfterSixHundredMilliseconds)
{
    // One scripted run: the answers of the core in order, the number of requests they must lead
    // to, and the value stored at the end.
    struct Case
    {
        QList<qint64> answers;
        int requests;
        qint64 shown;
    };
    const QList<Case> cases {
        { { -1, 95 }, 2, 95 },
        { { -1, -1 }, 2, -1 },
        { { 40 }, 1, 40 },
    };
    for (const Case &c : cases) {
        // Each case needs its own harness, since all use the name "a" and would otherwise share
        // smoothing samples, requests and clock.
        ProxiesTestHarness fresh;
        fresh.core.answers.insert(u"a"_s, c.answers);
        TaskProbe<tl::expected<void, QString>> probe(
            fresh.engine->proxyDelayTest(ProxiesTestHarness::node(u"a"_s), std::nullopt));
        EXPECT_EQ(fresh.shown(fresh.defaultUrl(), u"a"_s), 0) << "progress shows while the test runs";
        fresh.clock.advance(10ms);
        if (c.requests == 2) {
            EXPECT_FALSE(probe.done());
            // The first answer comes at 10 ms, so the retry is due at 610 ms. This step ends at
            // 609 ms, the next one at 610 ms, and the second answer follows at 620 ms.
            fresh.clock.advance(599ms);
            EXPECT_EQ(fresh.core.calls.size(), 1) << "no second request before 600 ms";
            fresh.clock.advance(1ms);
            EXPECT_EQ(fresh.core.calls.size(), 2);
            fresh.clock.advance(10ms);
        }
        ASSERT_TRUE(probe.done());
        // Long enough for a third request to show up if there were one: with { -1, -1 } the count
        // must stay at 2 and the failure must remain stored.
        fresh.clock.advance(5s);
        EXPECT_EQ(fresh.core.calls.size(), c.requests);
        EXPECT_EQ(fresh.shown(fresh.defaultUrl(), u"a"_s), c.shown);
    }
}

TEST_F(DelayTestEngineTest, SmoothingShowsTheMinimumOfTheLastThree)
{
    QList<qint64> shown;
    for (const qint64 value : { 120, 80, 150, 200, 300 })
        shown.append(h.engine->smoothDelay(Delay { u"a"_s, u"u"_s, value }).value.value_or(0));
    // The windows are {120}, {120, 80}, {120, 80, 150}, {80, 150, 200} and {150, 200, 300}. The 80
    // keeps the result low until three newer samples have pushed it out.
    EXPECT_EQ(shown, (QList<qint64> { 120, 80, 80, 80, 150 }));
    // A failure clears the samples: the next success shows unchanged.
    EXPECT_EQ(h.engine->smoothDelay(Delay { u"a"_s, u"u"_s, -1 }).value, -1);
    EXPECT_EQ(h.engine->smoothDelay(Delay { u"a"_s, u"u"_s, 500 }).value, 500);
    // Samples are per URL and name.
    EXPECT_EQ(h.engine->smoothDelay(Delay { u"a"_s, u"v"_s, 700 }).value, 700);
}

TEST_F(DelayTestEngineTest, CoreEventsApplyOnlyWhileAUserTestIsPending)
{
    const QString url = h.defaultUrl();
    h.engine->onCoreDelayEvent(Delay { u"a"_s, url, 30 });
    // Uses hasEntry() because shown() gives nullopt for a missing entry too and could not tell the
    // two states apart.
    EXPECT_FALSE(h.hasEntry(url, u"a"_s)) << "a health check of the core changes nothing";

    h.core.answers.insert(u"a"_s, { 100 });
    TaskProbe<tl::expected<void, QString>> probe(
        h.engine->proxyDelayTest(ProxiesTestHarness::node(u"a"_s), std::nullopt));
    h.clock.advance(10ms);
    ASSERT_TRUE(probe.done());
    EXPECT_EQ(h.shown(url, u"a"_s), 100);

    // The result came at 10 ms and the key is released 2 s later, so this stops 1 ms before the
    // release.
    h.clock.advance(1999ms);
    ASSERT_TRUE(h.engine->isPending(url, u"a"_s));
    // The samples are now 100 and 90, so 90 shows. The 120 that follows makes the window {100, 90,
    // 120}, whose minimum is still 90.
    h.engine->onCoreDelayEvent(Delay { u"a"_s, url, 90 });
    EXPECT_EQ(h.shown(url, u"a"_s), 90) << "applied, smoothed";
    h.engine->onCoreDelayEvent(Delay { u"a"_s, url, 120 });
    EXPECT_EQ(h.shown(url, u"a"_s), 90) << "the minimum of the last three";
    h.engine->onCoreDelayEvent(Delay { u"a"_s, url, -1 });
    EXPECT_EQ(h.shown(url, u"a"_s), std::nullopt) << "a failure shows as untested";
    h.engine->onCoreDelayEvent(Delay { u"a"_s, u"http://other/"_s, 10 });
    EXPECT_FALSE(h.hasEntry(u"http://other/"_s, u"a"_s)) << "another URL is another key";

    h.clock.advance(1ms);
    EXPECT_FALSE(h.engine->isPending(url, u"a"_s));
    // A 10 would be the lowest value so far, so it would show at once if the event were applied.
    h.engine->onCoreDelayEvent(Delay { u"a"_s, url, 10 });
    EXPECT_EQ(h.shown(url, u"a"_s), std::nullopt) << "after 2 s the key is released";
}

TEST_F(DelayTestEngineTest, OverlappingTestsOfOneKeyExtendThePendingTime)
{
    const QString url = h.defaultUrl();
    TaskProbe<tl::expected<void, QString>> first(
        h.engine->proxyDelayTest(ProxiesTestHarness::node(u"a"_s), std::nullopt));
    // The first answer arrives at 10 ms, which puts its release at 2010 ms. The second test starts
    // at 1010 ms and is answered at 1020 ms, so its release is due at 3020 ms.
    h.clock.advance(10ms);
    h.clock.advance(1s);
    TaskProbe<tl::expected<void, QString>> second(
        h.engine->proxyDelayTest(ProxiesTestHarness::node(u"a"_s), std::nullopt));
    h.clock.advance(10ms);
    // Now at 2020 ms: the first release has passed while the second is still to come, so the key
    // has to stay pending. One more second reaches 3020 ms and frees it.
    h.clock.advance(1s);
    EXPECT_TRUE(h.engine->isPending(url, u"a"_s)) << "the first release only lowers the count";
    h.clock.advance(1s);
    EXPECT_FALSE(h.engine->isPending(url, u"a"_s));
}

TEST_F(DelayTestEngineTest, GroupIsTestedThroughItsCurrentNode)
{
    h.container->notifier(groupsProvider)
        .setValue(SharedList<Group>({
            proxiesGroup(
                u"Choose"_s, GroupType::Selector, { ProxiesTestHarness::node(u"Auto"_s, u"URLTest"_s) }, u"Auto"_s),
            proxiesGroup(u"Auto"_s, GroupType::URLTest, { ProxiesTestHarness::node(u"node-a"_s) }, u"node-a"_s,
                u"http://auto.test/"_s),
            proxiesGroup(u"Empty"_s, GroupType::Selector, {}, u""_s),
        }));
    // "Auto" is both a member of "Choose" and a group itself, so the request goes to its current
    // node, node-a. The result is stored under the URL of "Auto", which takes precedence over the
    // one passed in.
    TaskProbe<tl::expected<void, QString>> probe(
        h.engine->proxyDelayTest(ProxiesTestHarness::node(u"Auto"_s, u"URLTest"_s), u"http://choose.test/"_s));
    h.clock.advance(10ms);
    ASSERT_TRUE(probe.done());
    EXPECT_EQ(h.core.calls, QStringList { u"node-a"_s });
    EXPECT_EQ(h.shown(u"http://auto.test/"_s, u"node-a"_s), 50);

    // A name that resolves to nothing sends and stores nothing.
    h.stored.clear();
    EXPECT_TRUE(runTask(h.engine->proxyDelayTest(ProxiesTestHarness::node(QString()), std::nullopt)).has_value());
    EXPECT_TRUE(h.stored.isEmpty());
    // Still the single request from the first half of the test.
    EXPECT_EQ(h.core.calls.size(), 1);
}

TEST_F(DelayTestEngineTest, AutoTestRunsOnlyWhileConnectedAndOncePerFiveMinutes)
{
    const QList<Proxy> proxies = ProxiesTestHarness::nodes(3);
    // Runs one automatic test to its end. The 10 ms let the answers arrive, so each call also
    // moves the time that the five-minute limit is measured against.
    const auto autoTest = [&] {
        TaskProbe<tl::expected<void, QString>> probe(h.engine->autoTestUntested(u"G"_s, proxies, std::nullopt));
        h.clock.advance(10ms);
        EXPECT_TRUE(probe.done());
    };

    // A run skipped for lack of a connection must not use up the five minutes: the next call comes
    // 10 ms later and has to send its requests.
    autoTest();
    EXPECT_TRUE(h.core.calls.isEmpty()) << "not connected";

    h.setConnected(true);
    autoTest();
    EXPECT_EQ(h.core.calls.size(), 3);

    // Forget one result: it is untested again, but the group was tested now.
    h.container->notifier(delayDataSourceProvider).setValue({});
    h.clock.advance(299s);
    autoTest();
    EXPECT_EQ(h.core.calls.size(), 3) << "within 300 s";

    // Counted from the start of the last real run, the refused call came at 299.01 s and the next
    // one comes at 300.02 s, just past the limit.
    h.clock.advance(1s);
    autoTest();
    EXPECT_EQ(h.core.calls.size(), 6) << "300 s later";

    // Every proxy has a value: nothing to do.
    h.clock.advance(301s);
    // The 300 s are over again, so it is the stored results alone that hold the requests back.
    autoTest();
    EXPECT_EQ(h.core.calls.size(), 6);
}

// A node that answers at once still shows its test as running for a moment,
// so the user sees that the test ran; the stored value is the result already.
TEST_F(DelayTestEngineTest, AQuickAnswerStillShowsTheTestRunningForAMoment)
{
    const QString url = h.defaultUrl();
    h.core.answers.insert(u"a"_s, { 1 });
    Group group = proxiesGroup(u"G"_s, GroupType::Selector, { ProxiesTestHarness::node(u"a"_s) });
    h.container->notifier(groupsProvider).setValue(SharedList<Group>({ group }));
    // What a card of the group shows: the stored value, or the test while it
    // is still shown as running.
    const auto shownDelay = [&]() -> std::optional<qint64> {
        const ProxiesSnapshot snapshot = ProxiesSnapshot::read(*h.container);
        // The snapshot resolves the URL and the name, so the remaining time is asked for under the
        // key the result is stored with.
        const auto [keyUrl, keyName] = snapshot.delayKeyOf(u"a"_s, std::nullopt);
        // Time left to show wins over the stored value and gives 0, the same value that marks a
        // running test in the store.
        if (h.engine->testingShownFor(keyUrl, keyName).count() > 0)
            return 0;
        return snapshot.delayOf(u"a"_s, std::nullopt);
    };
    EXPECT_EQ(shownDelay(), std::nullopt) << "untested";

    TaskProbe<tl::expected<void, QString>> probe(
        h.engine->proxyDelayTest(ProxiesTestHarness::node(u"a"_s), std::nullopt));
    h.clock.advance(10ms);
    ASSERT_TRUE(probe.done());
    EXPECT_EQ(h.shown(url, u"a"_s), 1) << "the result is stored at once";
    EXPECT_EQ(shownDelay(), 0) << "the card still shows the test running";
    EXPECT_GT(h.engine->testingShownFor(url, u"a"_s).count(), 0);

    // The clock already stands 10 ms after the start, so the whole minimum has passed whether it
    // is counted from the start or from the answer.
    h.clock.advance(DelayTestEngine::minimumTestingShown);
    EXPECT_EQ(shownDelay(), 1);
    EXPECT_EQ(h.engine->testingShownFor(url, u"a"_s).count(), 0);
    EXPECT_EQ(h.engine->testingShownFor(url, u"never-tested"_s).count(), 0);
}

// The engine can go while its tests still wait: they end as abandoned, and
// nothing they hear afterwards is stored or counted.
TEST_F(DelayTestEngineTest, TestsStillWaitingWhenTheEngineGoesEndAsAbandoned)
{
    // One moment at which the engine is destroyed: a label for failure messages, the scripted
    // answers, the time that passes first, and whether the test runs as a batch.
    struct Case
    {
        const char *when;
        QList<qint64> answers;
        std::chrono::milliseconds before;
        bool batch;
    };
    // Without the reset, a first answer of -1 comes at 10 ms, the retry goes out at 610 ms and is
    // answered at 620 ms. So 5 ms, 300 ms and 615 ms fall into the first request, the pause and
    // the second request.
    const QList<Case> cases {
        { "while the core answers", { 40 }, 5ms, false },
        { "while waiting to retry", { -1, 40 }, 300ms, false },
        { "while the retry runs", { -1, 40 }, 615ms, false },
        { "in a batch", { 40 }, 5ms, true },
    };
    for (const Case &c : cases) {
        ProxiesTestHarness fresh;
        fresh.core.answers.insert(u"a"_s, c.answers);
        const Proxy proxy = ProxiesTestHarness::node(u"a"_s);
        TaskProbe<tl::expected<void, QString>> probe(c.batch ? fresh.engine->delayTest({ proxy }, std::nullopt)
                                                             : fresh.engine->proxyDelayTest(proxy, std::nullopt));
        fresh.clock.advance(c.before);
        ASSERT_FALSE(probe.done()) << c.when;
        // The store may already hold the marker of the running test and a first result, so the
        // check compares counts instead of expecting an empty list.
        const qsizetype storedBefore = fresh.stored.size();
        // Only the engine goes. Clock, core and container live on, so the answers and timers still
        // under way arrive after its end.
        fresh.engine.reset();
        // Covers the longest wait left: 310 ms until the retry plus 10 ms for its answer.
        fresh.clock.advance(1s);
        ASSERT_TRUE(probe.done()) << c.when;
        ASSERT_FALSE(probe.result().has_value()) << c.when;
        EXPECT_EQ(probe.result().error(), u"the latency test was abandoned"_s) << c.when;
        EXPECT_EQ(fresh.stored.size(), storedBefore) << c.when;
        // Even the batch, which raises this counter by one when it completes, must leave it alone
        // once abandoned.
        EXPECT_EQ(fresh.container->read(sortNumProvider), 0) << c.when;
    }
}
