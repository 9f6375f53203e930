/*
 * Checks AppState as a value: what initial() fills in, how it prints, how its bounded lists shed
 * old entries, and how equality and hashing treat nested data. Each test starts from initial(),
 * changes fields or adds to the lists, and then compares single fields, text or whole states.
 */
#include "models/AppState.h"

#include <gtest/gtest.h>

#include "RecordTestSupport.h"

using namespace Qt::StringLiterals;

namespace
{
    TEST(AppStateTest, StartsOnTheDashboardWithNothingReported)
    {
        const AppState state = AppState::initial(Brightness::dark, 14);
        EXPECT_FALSE(state.isInit);
        EXPECT_FALSE(state.backBlock);
        EXPECT_EQ(state.pageLabel, PageLabel::dashboard);
        EXPECT_TRUE(state.packages.isEmpty());
        EXPECT_EQ(state.viewSize, QSizeF(0, 0));
        EXPECT_TRUE(state.delayMap.isEmpty());
        EXPECT_TRUE(state.groups.isEmpty());
        EXPECT_EQ(state.brightness, Brightness::dark);
        EXPECT_EQ(state.runTime, std::nullopt);
        EXPECT_EQ(state.localIp, std::nullopt);
        EXPECT_EQ(state.version, 14);
        // The outer parentheses are needed because the preprocessor would split the macro argument
        // at the comma inside the braces.
        EXPECT_EQ(state.totalTraffic, (Traffic { 0, 0 }));
        EXPECT_EQ(state.coreStatus, CoreStatus::connecting);
        EXPECT_EQ(state.systemUiOverlayStyle, SystemUiOverlayStyle {});
        // The limits differ: 1000 entries for requests and logs, 30 for traffic samples.
        EXPECT_EQ(state.requests.maxLength(), 1000);
        EXPECT_EQ(state.logs.maxLength(), 1000);
        EXPECT_EQ(state.traffics.maxLength(), 30);
        EXPECT_TRUE(state.requests.isEmpty() && state.logs.isEmpty() && state.traffics.isEmpty());
        EXPECT_TRUE(state.toString().startsWith(
            u"AppState(isInit: false, backBlock: false, pageLabel: PageLabel.dashboard, "_s));
    }

    TEST(AppStateTest, TextShowsTheSizeAndTheBoundedListsItems)
    {
        AppState state = AppState::initial(Brightness::light, 14);
        // 1.5 keeps its fraction while 800 prints without ".0"; the traffic values 1 and 2.5 check
        // the same rule.
        state.viewSize = QSizeF(1.5, 800);
        state.logs.add(Log { LogLevel::error, u"p"_s, u"d"_s });
        state.traffics.add(Traffic { 1, 2.5 });
        const QString text = state.toString();
        EXPECT_TRUE(text.contains(u", viewSize: Size(1.5, 800), sideWidth: 0, "_s)) << text.toStdString();
        EXPECT_TRUE(text.contains(u", requests: [], version: 14, logs: [Log(logLevel: LogLevel.error, payload: p, "
                                  u"dateTime: d)], traffics: [Traffic(up: 1, down: 2.5)], "_s))
            << text.toStdString();
    }

    TEST(AppStateTest, UnreadableVersionIsZero)
    {
        EXPECT_EQ(AppState::initial(Brightness::light, std::nullopt).version, 0);
    }

    TEST(AppStateTest, BoundedListsDropTheOldest)
    {
        AppState state = AppState::initial(Brightness::light, 14);
        // The bound is inclusive, so 1001 entries go into a list of 1000; exactly one, "0", drops
        // out and "1" becomes the first.
        for (int i = 0; i <= 1000; ++i)
            state.logs.add(Log { LogLevel::info, QString::number(i), {} });
        EXPECT_EQ(state.logs.size(), 1000);
        EXPECT_EQ(state.logs.list().first().payload, u"1"_s);
        EXPECT_EQ(state.logs.list().last().payload, u"1000"_s);

        // Likewise 31 samples for 30 places, which pushes out sample 0.
        for (int i = 0; i <= 30; ++i)
            state.traffics.add(Traffic { double(i), 0 });
        EXPECT_EQ(state.traffics.size(), 30);
        EXPECT_EQ(state.traffics.list().first().up, 1);
    }

    TEST(AppStateTest, DeepEqualityOverNestedMaps)
    {
        using Latencies = QHash<QString, std::optional<qint64>>;
        AppState a = AppState::initial(Brightness::light, 14);
        AppState b = a;
        a.delayMap = QHash<QString, Shared<Latencies>> { { u"https://t/204"_s,
            Latencies { { u"HK"_s, 80 }, { u"JP"_s, std::nullopt } } } };
        // Built separately and in the other order, so equality has to compare the inner entries
        // and cannot rest on a shared object or on insertion order.
        b.delayMap = QHash<QString, Shared<Latencies>> { { u"https://t/204"_s,
            Latencies { { u"JP"_s, std::nullopt }, { u"HK"_s, 80 } } } };
        EXPECT_EQ(a, b);
        // Equal states must hash alike, or lookups in a QHash or QSet would miss them.
        EXPECT_EQ(qHash(a), qHash(b));
        b.delayMap = QHash<QString, Shared<Latencies>> { { u"https://t/204"_s,
            Latencies { { u"HK"_s, 81 }, { u"JP"_s, std::nullopt } } } };
        EXPECT_NE(a, b);

        // Starts again from an equal copy, so the added log entry is the only difference.
        b = a;
        b.logs.add(Log::app(u"x"_s));
        EXPECT_NE(a, b);
    }
}
