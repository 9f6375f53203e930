/*
 * Tests how the log and connection states filter their lists and how delay states are ordered. For
 * both lists a case gives keywords, a query and the indexes of the sample entries that should
 * remain; the test fills a state, calls list() and compares the result, order included. The cases
 * refer to the shared samples by position, so a change to a sample list affects them all. The
 * delay tests call compareTo directly and through a stable sort.
 */
#include "CaseNames.h"
#include "models/DelayState.h"
#include "models/LogsState.h"
#include "models/TrackerInfosState.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "RecordTestSupport.h"

using namespace Qt::StringLiterals;

namespace
{
    // --- Logs ---------------------------------------------------------------

    Log line(LogLevel level, const QString &payload)
    {
        // The fixed time keeps it from playing any part in a comparison between lines.
        return Log { level, payload, u"2024-01-31 08:05:09"_s };
    }

    const QList<Log> &sampleLogs()
    {
        static const QList<Log> logs {
            line(LogLevel::info, u"[TCP] 127.0.0.1:53124 --> www.example.com:443 match DomainSuffix"_s),
            line(LogLevel::warning, u"dial HK 01 failed: i/o timeout"_s),
            line(LogLevel::error, QString()),
            line(LogLevel::debug, u"Error parsing rule x"_s),
            line(LogLevel::info, u"x"_s),
        };
        return logs;
    }

    struct LogFilterCase
    {
        const char *name;
        QStringList keywords;
        QString query;
        QList<int> kept; // indexes into sampleLogs()
    };

    class LogsFilterTest : public testing::TestWithParam<LogFilterCase>
    {
    };

    TEST_P(LogsFilterTest, KeepsMatchingLinesInOrder)
    {
        LogsState state;
        state.logs = sampleLogs();
        state.keywords = GetParam().keywords;
        state.query = GetParam().query;
        QList<Log> expected;
        for (const int index : GetParam().kept)
            expected.append(sampleLogs().at(index));
        EXPECT_EQ(state.list(), expected);
    }

    INSTANTIATE_TEST_SUITE_P(Filters, LogsFilterTest,
        testing::Values(LogFilterCase { "nothingSet", {}, {}, { 0, 1, 2, 3, 4 } },
            LogFilterCase { "infoKeyword", { u"info"_s }, {}, { 0, 4 } },
            LogFilterCase { "twoLevelsKeepNothing", { u"info"_s, u"error"_s }, {}, {} },
            LogFilterCase { "repeatedKeyword", { u"info"_s, u"info"_s }, {}, { 0, 4 } },
            LogFilterCase { "keywordIsCaseSensitive", { u"Info"_s }, {}, {} },
            // The level name counts too: the error line has no payload.
            LogFilterCase { "queryAnyCaseAndLevelName", {}, u"ERR"_s, { 2, 3 } },
            LogFilterCase { "queryIsNotTrimmed", {}, u" x"_s, { 3 } },
            LogFilterCase { "queryWithKeyword", { u"info"_s }, u"example"_s, { 0 } },
            LogFilterCase { "queryMatchingNothing", {}, u"zzz"_s, {} }),
        CaseName());

    TEST(LogsStateTest, InitialValueAndValueSemantics)
    {
        const LogsState initial;
        EXPECT_TRUE(initial.logs.isEmpty());
        EXPECT_TRUE(initial.keywords.isEmpty());
        EXPECT_EQ(initial.query, QString());
        EXPECT_TRUE(initial.autoScrollToEnd);
        EXPECT_TRUE(initial.list().isEmpty());

        LogsState a;
        a.logs = sampleLogs();
        LogsState b;
        b.logs = QList<Log>(sampleLogs());
        EXPECT_EQ(a, b);
        EXPECT_EQ(qHash(a), qHash(b));
        // Equality covers the display flag as well as the contents, so two states with the same
        // logs still differ here.
        b.autoScrollToEnd = false;
        EXPECT_NE(a, b);
        EXPECT_EQ(initial.toString(), u"LogsState(logs: [], keywords: [], query: , autoScrollToEnd: true)"_s);
    }

    // --- Connections --------------------------------------------------------

    TrackerInfo trackedConnection(QStringList chains, const QString &process, const QString &host, const QString &ip,
        const QString &network = u"tcp"_s)
    {
        TrackerInfo info;
        // Host and address together give each sample its own id, even where the host is empty.
        info.id = host + ip;
        info.chains = chains;
        info.metadata.process = process;
        info.metadata.host = host;
        info.metadata.destinationIP = ip;
        info.metadata.network = network;
        return info;
    }

    // The text 10.0 appears in the host of entry 0 and in the address of entry 1, which lets the
    // cases tell how each of the two is searched.
    const QList<TrackerInfo> &sampleConnections()
    {
        static const QList<TrackerInfo> connections {
            trackedConnection({ u"Proxy"_s, u"HK"_s }, u"Safari"_s, u"cdn.10.0.example"_s, u"198.51.100.1"_s),
            trackedConnection({ u"DIRECT"_s }, u"curl"_s, QString(), u"10.0.0.1"_s),
            trackedConnection({ u"Proxy"_s, u"JP"_s }, QString(), u"api.example.com"_s, u"203.0.113.5"_s, u"udp"_s),
            trackedConnection({ u"A"_s, u"B"_s }, u"Mail"_s, u"imap.example.org"_s, u"192.0.2.9"_s),
        };
        return connections;
    }

    struct ConnectionFilterCase
    {
        const char *name;
        QStringList keywords;
        QString query;
        QList<int> kept;
    };

    class ConnectionsFilterTest : public testing::TestWithParam<ConnectionFilterCase>
    {
    };

    TEST_P(ConnectionsFilterTest, KeepsMatchingConnectionsInOrder)
    {
        TrackerInfosState state;
        state.trackerInfos = sampleConnections();
        state.keywords = GetParam().keywords;
        state.query = GetParam().query;
        QList<TrackerInfo> expected;
        for (const int index : GetParam().kept)
            expected.append(sampleConnections().at(index));
        EXPECT_EQ(state.list(), expected);
    }

    INSTANTIATE_TEST_SUITE_P(Filters, ConnectionsFilterTest,
        testing::Values(ConnectionFilterCase { "nothingSet", {}, {}, { 0, 1, 2, 3 } },
            ConnectionFilterCase { "chainAndProcess", { u"HK"_s, u"Safari"_s }, {}, { 0 } },
            ConnectionFilterCase { "keywordsNoOneCarries", { u"HK"_s, u"JP"_s }, {}, {} },
            ConnectionFilterCase { "chainKeyword", { u"Proxy"_s }, {}, { 0, 2 } },
            ConnectionFilterCase { "keywordIsCaseSensitive", { u"proxy"_s }, {}, {} },
            // The destination address is tested with the untrimmed query.
            ConnectionFilterCase { "leadingBlankHostOnly", {}, u" 10.0"_s, { 0 } },
            ConnectionFilterCase { "noBlankMatchesAddressToo", {}, u"10.0"_s, { 0, 1 } },
            ConnectionFilterCase { "chainNamesJoined", {}, u"ab"_s, { 3 } },
            ConnectionFilterCase { "processAnyCase", {}, u"CURL"_s, { 1 } },
            ConnectionFilterCase { "network", {}, u"udp"_s, { 2 } },
            ConnectionFilterCase { "keywordAndQuery", { u"Proxy"_s }, u"api"_s, { 2 } }),
        CaseName());

    TEST(TrackerInfosStateTest, InitialValue)
    {
        const TrackerInfosState initial;
        EXPECT_TRUE(initial.trackerInfos.isEmpty());
        EXPECT_TRUE(initial.autoScrollToEnd);
        EXPECT_TRUE(initial.list().isEmpty());
    }

    // --- Delay sort ---------------------------------------------------------

    TEST(DelayStateTest, SortsMeasuredThenUntestedThenFailed)
    {
        // Positive delays come first, smallest first, then 0, then the negative ones. Within the
        // negative group the order is still ascending, so -5 lands before -1.
        QList<DelayState> states { { 120, false }, { 0, false }, { -1, false }, { 35, false }, { -5, false } };
        std::stable_sort(
            states.begin(), states.end(), [](const DelayState &a, const DelayState &b) { return a.compareTo(b) < 0; });
        QList<qint64> delays;
        for (const DelayState &state : states)
            delays.append(state.delay);
        EXPECT_EQ(delays, (QList<qint64> { 35, 120, 0, -5, -1 }));
    }

    // The group flag counts only between equal delays, where true goes first: 50 with the flag
    // precedes 50 without it, yet 49 without it precedes both. It cannot lift a delay of -1 above
    // 0 either.
    TEST(DelayStateTest, GroupFlagBreaksTies)
    {
        EXPECT_LT((DelayState { 50, true }).compareTo({ 50, false }), 0);
        EXPECT_GT((DelayState { 50, false }).compareTo({ 50, true }), 0);
        EXPECT_EQ((DelayState { 50, true }).compareTo({ 50, true }), 0);
        EXPECT_LT((DelayState { 49, false }).compareTo({ 50, true }), 0);
        EXPECT_LT((DelayState { 0, false }).compareTo({ -1, true }), 0);
        EXPECT_EQ((DelayState { 50, true }).toString(), u"DelayState(delay: 50, group: true)"_s);
    }
}
