/*
 * Times adding a log line to a container that has a listener, and filtering 1000 logs or 1000
 * requests by keyword and query. Each case builds its own state before its timed loop, so setup
 * stays out of the figures and no case depends on another having run. The two log cases draw their
 * entries from the same generator.
 */
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "models/LogsState.h"
#include "models/TrackerInfosState.h"
#include "providers/RuntimeState.h"
#include "providers/StateServices.h"

namespace
{
    // Level and text depend on n alone, so runs are repeatable: 0, 7 and 14 give warnings, 1 to 6
    // give info.
    Log benchLog(int n)
    {
        return Log { n % 7 == 0 ? LogLevel::warning : LogLevel::info,
            QStringLiteral("[TCP] 127.0.0.1:%1 --> host%2.example.com:443 match DomainSuffix using Proxy")
                .arg(n)
                .arg(n),
            QStringLiteral("2024-03-05 14:07:09") };
    }

    // One log line added to the seeded 1000-entry list with a listener attached:
    // the copy, the store and the notification.
    void BM_LogsAddWithWatcher(benchmark::State &bench)
    {
        StateServices services;
        StateContainer state(services, buildAppStateOverrides(AppState::initial(Brightness::dark, 14)));
        qint64 seen = 0;
        auto sub = state.listen(logsProvider, nullptr, [&](const BoundedList<Log> &logs) { seen += logs.size(); });
        auto &logs = state.notifier(logsProvider);
        // The listener is already attached while seeding, so seen is only a sink for its work, not
        // a figure to report.
        for (int i = 0; i < 1000; ++i)
            logs.add(benchLog(i));
        int n = 0;
        for (auto _ : bench)
            logs.add(benchLog(++n));
        benchmark::DoNotOptimize(seen);
    }
    BENCHMARK(BM_LogsAddWithWatcher)->MeasureProcessCPUTime();

    void BM_LogsFilter1000(benchmark::State &bench)
    {
        QList<Log> entries;
        for (int i = 0; i < 1000; ++i)
            entries.append(benchLog(i));
        LogsState logsState;
        logsState.logs = SharedList<Log>(entries);
        logsState.keywords = SharedTextList({ QStringLiteral("info") });
        // "host9" occurs in 111 of the lines: 9, 90 to 99 and 900 to 999. Of these 16 are
        // warnings, which leaves 95 at info level.
        logsState.query = QStringLiteral("host9");
        for (auto _ : bench)
            benchmark::DoNotOptimize(logsState.list());
    }
    BENCHMARK(BM_LogsFilter1000)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

    void BM_RequestsFilter1000(benchmark::State &bench)
    {
        QList<TrackerInfo> entries;
        for (int i = 0; i < 1000; ++i) {
            TrackerInfo info;
            info.id = QString::number(i);
            info.metadata.host = QStringLiteral("host%1.example.com").arg(i);
            info.metadata.network = QStringLiteral("tcp");
            // Every entry has the same chains, so the Tokyo keyword cannot tell them apart; only
            // the hosts differ.
            info.chains = SharedTextList({ QStringLiteral("Tokyo"), QStringLiteral("Main") });
            entries.append(info);
        }
        TrackerInfosState requests;
        requests.trackerInfos = SharedList<TrackerInfo>(entries);
        requests.keywords = SharedTextList({ QStringLiteral("Tokyo") });
        requests.query = QStringLiteral("host9");
        for (auto _ : bench)
            benchmark::DoNotOptimize(requests.list());
    }
    BENCHMARK(BM_RequestsFilter1000)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
}
