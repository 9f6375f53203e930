// The issue log under a burst of warnings and its reload at start, the
// report parts over a full log and a large group list, and the route check
// of a large stored profile (off the UI thread, awaited here).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>

#include "melvora/MelvoraDiagReport.h"
#include "melvora/MelvoraIssueLog.h"
#include "melvora/MelvoraRouteLoad.h"

using namespace Qt::StringLiterals;

namespace
{
    // The first arg() fills both %1 places and the second fills %2: i = 1234 gives port 5234,
    // "token=abc234" and "host13". The pair of remainders repeats only after 37,000 lines, so the
    // 10,000 lines of a burst are all different.
    Log warningLine(int i)
    {
        return Log { .logLevel = LogLevel::warning,
            .payload = u"[TCP] dial 总开关 (match RuleSet/x) 127.0.0.1:5%1 --> host%2.example:443 error: "
                       u"1.2.3.4:443 connect failed: i/o timeout token=abc%1"_s.arg(i % 1000)
                           .arg(i % 37),
            .dateTime = {} };
    }

    void BM_IssueLogBurst(benchmark::State &state)
    {
        // The directory outlives the iterations, so from the second one on load() meets whatever
        // the earlier ones left there.
        QTemporaryDir dir;
        for (auto _ : state) {
            MelvoraIssueLog log(dir.path());
            log.load();
            for (int i = 0; i < 10'000; ++i)
                log.add(warningLine(i));
            // Flushing inside the timed part charges the burst with any writing that add() has put
            // off.
            log.flush();
            benchmark::DoNotOptimize(log.recent().size());
        }
        state.SetItemsProcessed(state.iterations() * 10'000);
    }
    BENCHMARK(BM_IssueLogBurst)->Unit(benchmark::kMillisecond);

    void BM_IssueLogReload1MiB(benchmark::State &state)
    {
        // The log is written by hand here, in a scope of its own, so the file is closed and
        // complete before the first load(). Its name and line layout have to match what
        // MelvoraIssueLog reads, or the case would measure an empty reload.
        QTemporaryDir dir;
        {
            QFile file(dir.filePath(u"melvora-issues.log"_s));
            file.open(QIODevice::WriteOnly);
            const QByteArray stamp = QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s).toUtf8();
            int i = 0;
            // Stops at the first line that reaches 1 MiB, so the file exceeds that size by less
            // than one line.
            while (file.size() < 1024 * 1024)
                file.write(stamp + " [warning] " + warningLine(i++).payload.toUtf8() + "\n");
        }
        for (auto _ : state) {
            MelvoraIssueLog log(dir.path());
            log.load();
            benchmark::DoNotOptimize(log.recent().size());
        }
    }
    BENCHMARK(BM_IssueLogReload1MiB)->Unit(benchmark::kMillisecond);

    void BM_ReportPartsOver800Lines(benchmark::State &state)
    {
        QStringList lines;
        for (int i = 0; i < 800; ++i)
            lines.append(u"2025-03-07 09:%1:00 [warning] "_s.arg(i % 60, 2, 10, QChar(u'0')) + warningLine(i).payload);
        const QStringList fetches { u"2025-03-07 08:00:00 panel.example 成功 · 1024B"_s };
        for (auto _ : state) {
            const FailureSummary summary = buildFailureSummary(lines);
            const QStringList events = buildSupportKeyEvents(lines, fetches);
            benchmark::DoNotOptimize(summary.text.size() + events.size());
        }
    }
    BENCHMARK(BM_ReportPartsOver800Lines)->Unit(benchmark::kMillisecond);

    void BM_GroupReport5000Proxies(benchmark::State &state)
    {
        // Nodes and groups share one object keyed by name, while the separate list of names
        // receives the groups only.
        Json proxies = Json::object();
        QStringList all;
        const std::string history = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
        for (int i = 0; i < 5'000; ++i) {
            const std::string name = "node " + std::to_string(i);
            // Every seventh node is marked as not alive, 715 of 5,000, and delays run from 50 to
            // 349. All nodes share one history time, taken just before the loop.
            proxies[name] = Json { { "type", "Shadowsocks" }, { "alive", i % 7 != 0 },
                { "history", Json::array({ Json { { "delay", 50 + i % 300 }, { "time", history } } }) } };
        }
        for (int g = 0; g < 200; ++g) {
            // Every tenth group, 20 of 200, gets the other name prefix. The selected node is g *
            // 25, at most 4975, so each group points at a node that exists; where g is a multiple
            // of 7 that node is one marked as not alive.
            const std::string name = (g % 10 == 0 ? "总开关 " : "Group ") + std::to_string(g);
            proxies[name] = Json { { "type", "Selector" }, { "now", "node " + std::to_string(g * 25) } };
            all.append(QString::fromStdString(name));
        }
        ProxiesData data;
        data.proxies = Shared<Json>(std::move(proxies));
        data.all = SharedTextList(std::move(all));
        // Fixed once, so every iteration builds the report against the same moment.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (auto _ : state)
            benchmark::DoNotOptimize(buildGroupStatusReport(data, now).text.size());
    }
    BENCHMARK(BM_GroupReport5000Proxies)->Unit(benchmark::kMillisecond);

    void BM_RouteCheck5MiBProfile(benchmark::State &state)
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"profile.yaml"_s);
        {
            // The inner scope closes the file before timing starts, so the check reads the
            // complete profile.
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("mixed-port: 7890\nproxies:\n");
            int i = 0;
            while (file.size() < 5 * 1024 * 1024)
                file.write("  - {name: \"node " + QByteArray::number(i++)
                    + "\", type: ss, server: s.example.net, port: 443, cipher: aes-256-gcm, password: x}\n");
        }
        for (auto _ : state) {
            bool found = false;
            bool done = false;
            // The callback writes to locals by reference, which is valid because the loop below
            // does not leave the iteration until done is set.
            QCoro::connect(storedSubscriptionHasRoutes(path), QCoreApplication::instance(), [&](bool routes) {
                found = routes;
                done = true;
            });
            // Sleeps until events arrive instead of spinning; the result is delivered on this
            // thread, so events must be processed here for done to change.
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            benchmark::DoNotOptimize(found);
        }
    }
    BENCHMARK(BM_RouteCheck5MiBProfile)->Unit(benchmark::kMillisecond);
}
