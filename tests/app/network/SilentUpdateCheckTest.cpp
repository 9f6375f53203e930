/*
 * Checks the quiet update check with a fake clock and a fake request function, so nothing waits or
 * touches the network. A run closes a gate, waits for its delay, asks for an offer and stores the
 * offer's tag in the notice. Tests set the next answer, trigger runs, move the clock, and then
 * read the request count and the notice.
 */
#include "network/SilentUpdateCheck.h"

#include "FakeClock.h"
#include "RunTask.h"
#include "json/Json.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // An offer in which just the tag has a value; the tests show that this is enough for it to be
    // recorded.
    Json offer(const QString &tag)
    {
        Json result = Json::object();
        result["tag_name"] = tag;
        result["body"] = nullptr;
        result["download_url"] = nullptr;
        result["sha256"] = nullptr;
        return result;
    }

    const Json netError = Json::object({ { "__net_error__", true } });

    class SilentUpdateCheckTest : public testing::Test
    {
    protected:
        SilentUpdateCheck::CheckForUpdate fakeCheck()
        {
            return [this]() -> QCoro::Task<std::optional<Json>> {
                ++requests;
                // Copies the answer at the time of the request, so a test must set next before the
                // clock reaches the check.
                const std::optional<Json> answer = next;
                co_return answer;
            };
        }

        // Runs a check and lets time pass by `wait` afterwards.
        void trigger(std::chrono::milliseconds delay, std::chrono::milliseconds wait = 0ms)
        {
            // The clock moves while the probe still holds the task, so a wait as long as the delay
            // finishes the check within this call.
            TaskProbe<void> probe(check->run(delay));
            clock.advance(wait);
        }

        FakeClock clock;
        MelvoraUpdateVersion notice;
        int requests = 0;
        std::optional<Json> next = offer(u"v2.0.0"_s);
        // Comes last because it uses the notice and the clock above. The pointer lets a test
        // destroy the check while a run is waiting.
        std::unique_ptr<SilentUpdateCheck> check = std::make_unique<SilentUpdateCheck>(fakeCheck(), notice, clock);
    };

    TEST_F(SilentUpdateCheckTest, FirstCheckWaitsFiveSecondsThenRecordsTheTag)
    {
        QSignalSpy changed(&notice, &MelvoraUpdateVersion::stateChanged);
        TaskProbe<void> start(check->run());

        clock.advance(4999ms);
        EXPECT_EQ(requests, 0);
        clock.advance(1ms);

        EXPECT_EQ(requests, 1);
        EXPECT_TRUE(start.done());
        EXPECT_EQ(notice.state(), u"v2.0.0"_s);
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed.first().first().toString(), u"v2.0.0"_s);
    }

    TEST_F(SilentUpdateCheckTest, ChecksAtMostOnceInFifteenMinutes)
    {
        // Leaves the clock 5 s after the start, hence the subtraction in the next advance.
        trigger(SilentUpdateCheck::startDelay, SilentUpdateCheck::startDelay);
        ASSERT_EQ(requests, 1);

        // Back in the foreground 10 minutes after start: the gate is still closed.
        clock.advance(10min - SilentUpdateCheck::startDelay);
        trigger(0ms);
        EXPECT_EQ(requests, 1);

        // 16 minutes after start: checked at once.
        clock.advance(6min);
        trigger(0ms);
        EXPECT_EQ(requests, 2);
    }

    TEST_F(SilentUpdateCheckTest, ASecondTriggerWhileTheFirstWaitsFindsTheGateClosed)
    {
        // The gate closes when a run starts, not when its request goes out. The second trigger has
        // no delay and still sends nothing.
        TaskProbe<void> first(check->run());
        trigger(0ms);
        clock.advance(SilentUpdateCheck::startDelay);

        EXPECT_EQ(requests, 1);
    }

    TEST_F(SilentUpdateCheckTest, NetworkErrorReopensTheGate)
    {
        next = netError;
        trigger(0ms);
        EXPECT_EQ(requests, 1);
        // A network error clears the recorded start, so the next trigger, one minute later,
        // needn't wait out the gate.
        EXPECT_EQ(check->lastCheckStart(), std::nullopt);

        clock.advance(1min);
        next = offer(u"v3.1.0"_s);
        trigger(0ms);

        EXPECT_EQ(requests, 2);
        EXPECT_EQ(notice.state(), u"v3.1.0"_s);
    }

    TEST_F(SilentUpdateCheckTest, TheTagIsOnlySetOrReplaced)
    {
        QSignalSpy changed(&notice, &MelvoraUpdateVersion::stateChanged);
        struct Step
        {
            std::optional<Json> answer;
            std::optional<QString> expected;
        };
        // The order matters, as the state carries over: a missing answer, an empty tag or a number
        // leaves the earlier tag in place.
        const QList<Step> steps {
            { offer(u""_s), std::nullopt },
            { std::nullopt, std::nullopt },
            { offer(u"v2.0.0"_s), u"v2.0.0"_s },
            { std::nullopt, u"v2.0.0"_s },
            { Json::object({ { "tag_name", 5 } }), u"v2.0.0"_s },
            { offer(u""_s), u"v2.0.0"_s },
            { offer(u"v2.1.0"_s), u"v2.1.0"_s },
        };
        for (const Step &step : steps) {
            next = step.answer;
            trigger(0ms);
            EXPECT_EQ(notice.state(), step.expected);
            // Moving by exactly the gate's length is enough to reopen it, so each of the seven
            // steps sends its request.
            clock.advance(SilentUpdateCheck::gate);
        }
        EXPECT_EQ(requests, int(steps.size()));
        // One change from nothing to v2.0.0 and one to v2.1.0; the other steps emit no signal.
        EXPECT_EQ(changed.size(), 2);
    }

    TEST_F(SilentUpdateCheckTest, ACheckWhoseOwnerIsGoneStopsQuietly)
    {
        TaskProbe<void> start(check->run());
        // Destroyed during the five-second wait. When the delay ends, the run must finish without
        // using the check, so there is no request and no tag.
        check.reset();

        clock.advance(SilentUpdateCheck::startDelay);

        EXPECT_TRUE(start.done());
        EXPECT_EQ(requests, 0);
        EXPECT_EQ(notice.state(), std::nullopt);
    }
}
