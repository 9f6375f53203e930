// The support report assembled from its parts, the network probes left out.
// Goal: at most 200 ms.

#include <benchmark/benchmark.h>

#include <QCoro/QCoroTask>

#include "melvora/MelvoraFeedbackReport.h"

using namespace Qt::StringLiterals;

namespace
{
    // Fills every source with canned data, so the measured work is collecting and assembling the
    // report.
    FeedbackReportSources benchSources()
    {
        FeedbackReportSources s;
        s.versionLine = []() -> tl::expected<QString, QString> { return u"Version: 1.0+1"_s; };
        s.appVersion = u"1.0"_s;
        s.osVersion = u"14.5"_s;
        s.now = QDateTime::currentDateTime();
        s.runFlags = []() -> tl::expected<FeedbackReportSources::RunFlags, QString> {
            return FeedbackReportSources::RunFlags { false, true, false };
        };
        s.snapshot = []() -> tl::expected<QString, QString> { return u"==== 环境快照 / Snapshot ====\n"_s; };
        // Returns its result without awaiting anything, so the live checks add no waiting time to
        // the measurement.
        s.liveChecks = [](QStringList, bool) -> QCoro::Task<tl::expected<LiveCheckResult, QString>> {
            co_return LiveCheckResult { u"--- 现场检测 ---"_s, true, true, 0, 0 };
        };
        // The minute wraps at 60 and is padded to two digits, while the plain number fills both %2
        // places: i = 65 gives "10:05:00", "h65.example" and "token=abc65".
        for (int i = 0; i < 800; ++i)
            s.issueLines.append(u"2025-03-07 10:%1:00 [warning] [TCP] dial 总开关 (match RuleSet/x) 127.0.0.1:5000 --> "
                                u"h%2.example:443 error: 1.2.3.4:443 connect failed: i/o timeout token=abc%2"_s
                                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                                    .arg(i));
        // Every seventh entry is a warning, 286 of the 2,000. The index fills all three %1 places,
        // so each entry carries its own port, site and password text.
        for (int i = 0; i < 2000; ++i)
            s.logs.append(Log { i % 7 == 0 ? LogLevel::warning : LogLevel::info,
                u"[TCP] 127.0.0.1:%1 --> site%1.example:443 match Match using Proxy password=secret%1"_s.arg(i),
                u"2025-03-07 10:00:00"_s });
        s.recentLogsHeader = u"--- recent logs ---"_s;
        return s;
    }

    void BM_CollectReport(benchmark::State &state)
    {
        const FeedbackReportSources sources = benchSources();
        for (auto _ : state) {
            // waitFor runs an event loop until the task finishes, so an iteration covers the whole
            // report from start to end.
            const FeedbackReport report = QCoro::waitFor(collectFeedbackReport(sources));
            benchmark::DoNotOptimize(report.body.size());
        }
    }
    BENCHMARK(BM_CollectReport)->Unit(benchmark::kMillisecond);
}
