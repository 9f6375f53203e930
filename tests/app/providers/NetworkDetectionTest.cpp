#include <gtest/gtest.h>

#include "FakeClock.h"
#include "Wait.h"
#include "async/Completer.h"
#include "providers/NetworkDetection.h"
#include "providers/RuntimeState.h"
#include "providers/StateServices.h"

namespace
{
    class NetworkDetectionTest : public ::testing::Test
    {
    protected:
        NetworkDetectionTest()
        {
            services.clock = &clock;
            services.checkIp = [this](CancelToken) -> QCoro::Task<Result<IpInfo>> {
                ++lookups;
                Completer<Result<IpInfo>> answer = nextAnswer;
                const Result<IpInfo> result = co_await answer;
                co_return result;
            };
            state.notifier(initProvider).setValue(true);
        }

        static Result<IpInfo> found(const QString &ip)
        {
            Result<IpInfo> result;
            result.data = IpInfo { ip, QStringLiteral("JP") };
            return result;
        }

        FakeClock clock;
        StateServices services;
        StateContainer state { services };
        Completer<Result<IpInfo>> nextAnswer;
        int lookups = 0;
    };

    TEST_F(NetworkDetectionTest, BurstRunsOneCheckAfterTheLastCall)
    {
        auto &detection = state.notifier(networkDetectionProvider);
        EXPECT_TRUE(state.read(networkDetectionProvider).isLoading);
        detection.startCheck();
        clock.advance(std::chrono::milliseconds(100));
        detection.startCheck();
        clock.advance(std::chrono::milliseconds(299));
        EXPECT_EQ(lookups, 0);
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(lookups, 1);
        nextAnswer.complete(found(QStringLiteral("203.0.113.7")));
        EXPECT_TRUE(TestWait::until([&] { return state.read(networkDetectionProvider).ipInfo.has_value(); }));
        EXPECT_FALSE(state.read(networkDetectionProvider).isLoading);

        // Disconnected twice with an address known: nothing to do.
        detection.startCheck();
        clock.advance(NetworkDetection::debounce);
        EXPECT_EQ(lookups, 1);
    }

    TEST_F(NetworkDetectionTest, EmptyAnswerShowsFailureAfterTwoSeconds)
    {
        auto &detection = state.notifier(networkDetectionProvider);
        detection.startCheck();
        clock.advance(NetworkDetection::debounce);
        nextAnswer.complete(Result<IpInfo> {});
        EXPECT_TRUE(TestWait::until([&] { return lookups == 1; }));
        clock.advance(std::chrono::milliseconds(1999));
        EXPECT_TRUE(state.read(networkDetectionProvider).isLoading);
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(TestWait::until([&] { return !state.read(networkDetectionProvider).isLoading; }));
        EXPECT_FALSE(state.read(networkDetectionProvider).ipInfo.has_value());
    }

    TEST_F(NetworkDetectionTest, NothingBeforeStartUpHasFinished)
    {
        state.notifier(initProvider).setValue(false);
        state.notifier(networkDetectionProvider).startCheck();
        clock.advance(NetworkDetection::debounce);
        EXPECT_EQ(lookups, 0);
    }
}
