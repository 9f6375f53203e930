// The connections, requests and logs pages under load.
//
// Google Benchmark cases time one filter pass over 1000 entries. After them a
// soak harness runs each page shown on screen for --soak-seconds (default 60):
// 2000 live connections fetched every second (each fetch with new traffic
// figures, once as ready records and once decoded from the core's JSON as
// the core controller does), and 10,000 log lines a second, first as the stand-in core's event
// flood through the real IPC bridge, then from a steady in-process source.
// It reports the longest stall of the UI loop (a 1 ms probe timer's worst
// late tick), the resident memory after warm-up and at the end, and beside it
// the heap in use (glibc's count of bytes handed out and not freed) and the
// resident memory once malloc_trim has returned the allocator's free pages:
// RSS that grows while the heap in use stays flat is memory freed but kept
// by the allocator (a worker thread's arena, say), not a leak.
//
// Run: QT_QPA_PLATFORM=offscreen bench_connections_views [--soak-seconds=N]
//      [--soak=records|decoded|logs] (one soak case alone, e.g. under a heap profiler)

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "SilentUiHost.h"
#include "actions/GlobalState.h"
#include "actions/UiHost.h"
#include "common/Clock.h"
#include "common/CoreTasks.h"
#include "common/Throttler.h"
#include "core/CoreEventManager.h"
#include "core/CoreService.h"
#include "core/NativeIpcLib.h"
#include "l10n/AppLocalizations.h"
#include "models/AppState.h"
#include "models/LogsState.h"
#include "models/TrackerInfosState.h"
#include "platform/CommandRunner.h"
#include "providers/RuntimeState.h"
#include "providers/StateServices.h"
#include "theme/Theme.h"
#include "views/connections/ConnectionsView.h"
#include "views/connections/LogsView.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    TrackerInfo benchConnection(int n, qint64 traffic)
    {
        TrackerInfo info;
        info.id = u"c%1"_s.arg(n);
        info.start = QDateTime::currentDateTime().addSecs(-n);
        info.upload = traffic + n;
        info.download = 3 * traffic + n;
        info.metadata.network = n % 3 == 0 ? u"udp"_s : u"tcp"_s;
        info.metadata.host = u"host-%1.example.com"_s.arg(n);
        info.metadata.destinationIP = u"10.%1.%2.%3"_s.arg(n / 65536).arg((n / 256) % 256).arg(n % 256);
        info.metadata.destinationPort = u"443"_s;
        info.metadata.process = n % 4 == 0 ? u"Browser"_s : u"Mail"_s;
        info.chains = QStringList { u"Proxy"_s, n % 2 == 0 ? u"HK-01"_s : u"JP-02"_s };
        info.rule = u"Match"_s;
        return info;
    }

    void filterConnections(benchmark::State &state)
    {
        TrackerInfosState view;
        QList<TrackerInfo> infos;
        for (int n = 0; n < 1000; ++n)
            infos.append(benchConnection(n, 1000));
        view.trackerInfos = infos;
        view.keywords = QStringList { u"Proxy"_s };
        view.query = u" host-9 "_s;
        for (auto _ : state)
            benchmark::DoNotOptimize(view.list());
    }
    BENCHMARK(filterConnections)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

    void filterLogs(benchmark::State &state)
    {
        LogsState view;
        QList<Log> logs;
        for (int n = 0; n < 1000; ++n)
            logs.append(Log { n % 5 == 0 ? LogLevel::warning : LogLevel::info,
                u"[TCP] 127.0.0.1:%1 --> host-%1.example.com:443 match Match using Proxy[HK-01]"_s.arg(n),
                u"2024-01-01 00:00:00"_s });
        view.logs = logs;
        view.keywords = QStringList { u"info"_s };
        view.query = u"host-9"_s;
        for (auto _ : state)
            benchmark::DoNotOptimize(view.list());
    }
    BENCHMARK(filterLogs)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

    qint64 residentKiB()
    {
        QFile status(u"/proc/self/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

    /// Bytes malloc has handed out and not had back, over all arenas: what
    /// the program holds, as against what the allocator keeps from the system.
    qint64 liveHeapKiB()
    {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<qint64>((info.uordblks + info.hblkhd) / 1024);
    }

    /// The worst lateness of a 1 ms timer: how long the UI loop was busy.
    class StallProbe final : public QObject
    {
    public:
        StallProbe()
        {
            m_timer.setTimerType(Qt::PreciseTimer);
            m_timer.setInterval(1);
            connect(&m_timer, &QTimer::timeout, this, [this] {
                const qint64 now = m_clock.nsecsElapsed();
                const qint64 gap = (now - m_last) / 1000;
                m_last = now;
                if (gap > m_worstMicros)
                    m_worstMicros = gap;
                if (gap > 16'000)
                    ++m_over16;
            });
        }
        void start()
        {
            m_clock.start();
            m_last = 0;
            m_worstMicros = 0;
            m_over16 = 0;
            m_timer.start();
        }
        [[nodiscard]] double worstMs() const { return static_cast<double>(m_worstMicros) / 1000.0; }
        [[nodiscard]] int over16() const { return m_over16; }

    private:
        QTimer m_timer;
        QElapsedTimer m_clock;
        qint64 m_last = 0;
        qint64 m_worstMicros = 0;
        int m_over16 = 0;
    };

    void runFor(std::chrono::milliseconds duration)
    {
        QDeadlineTimer deadline(duration);
        while (!deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    /// The live heap sampled every 100 ms. A single reading may land in the
    /// middle of a fetch, when the old and the new list are both alive, so
    /// the figures are the lowest of a window longer than one fetch cycle.
    class HeapSampler final
    {
    public:
        HeapSampler()
        {
            m_clock.start();
            m_timer.setInterval(100);
            QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
            sample();
            m_timer.start();
        }
        [[nodiscard]] qint64 lowestKiB(bool first, qint64 windowMs) const
        {
            const qint64 end = m_samples.constLast().first;
            qint64 lowest = -1;
            for (const auto &[at, kib] : m_samples) {
                if ((first ? at <= windowMs : at >= end - windowMs) && (lowest < 0 || kib < lowest))
                    lowest = kib;
            }
            return lowest;
        }

    private:
        void sample() { m_samples.append({ m_clock.elapsed(), liveHeapKiB() }); }

        QTimer m_timer;
        QElapsedTimer m_clock;
        QList<std::pair<qint64, qint64>> m_samples;
    };

    /// Runs `duration` after a 2 s warm-up and prints the figures.
    void soak(const char *name, std::chrono::seconds duration)
    {
        runFor(2s);
        StallProbe probe;
        probe.start();
        const qint64 before = residentKiB();
        HeapSampler heap;
        runFor(duration);
        const qint64 after = residentKiB();
        const qint64 window = 2500;
        const qint64 heapBefore = heap.lowestKiB(true, window);
        const qint64 heapAfter = heap.lowestKiB(false, window);
        // What the allocator keeps beyond the live heap, it returns here:
        // RSS growth that this takes back was free memory, not a leak.
        malloc_trim(0);
        const qint64 trimmed = residentKiB();
        std::printf(
            "%-34s worst stall %7.2f ms, stalls over 16 ms: %d, RSS %lld KiB -> %lld KiB (%+lld KiB) over %lld s\n"
            "%-34s heap in use %lld KiB -> %lld KiB (%+lld KiB), RSS %lld KiB after malloc_trim\n",
            name, probe.worstMs(), probe.over16(), static_cast<long long>(before), static_cast<long long>(after),
            static_cast<long long>(after - before), static_cast<long long>(duration.count()), "",
            static_cast<long long>(heapBefore), static_cast<long long>(heapAfter),
            static_cast<long long>(heapAfter - heapBefore), static_cast<long long>(trimmed));
        std::fflush(stdout);
    }

    tl::expected<QList<TrackerInfo>, QString> benchDecodeConnections(Json items)
    {
        QList<TrackerInfo> infos;
        infos.reserve(static_cast<qsizetype>(items.size()));
        for (const Json &item : items) {
            if (auto info = TrackerInfo::fromJson(item))
                infos.append(std::move(*info));
        }
        return infos;
    }

    /// Answers 2000 connections with new traffic figures on every fetch.
    /// With `decode`, each answer is read from the core's JSON form, as the
    /// core controller does; without, the records are
    /// made beforehand and only the page's own work is measured.
    class BenchConnectionsCore
    {
    public:
        explicit BenchConnectionsCore(bool decode)
            : m_decode(decode)
        {
            for (int round = 0; round < 4; ++round) {
                QList<TrackerInfo> infos;
                Json json = Json::array();
                for (int n = 0; n < 2000; ++n) {
                    infos.append(benchConnection(n, (round + 1) * 4096));
                    json.push_back(infos.last().toJson());
                }
                m_lists.append(infos);
                m_json.push_back(std::move(json));
            }
        }

        QCoro::Task<tl::expected<QList<TrackerInfo>, QString>> fetch()
        {
            const auto round = static_cast<std::size_t>(m_round++ % 4);
            if (!m_decode)
                co_return m_lists.at(static_cast<qsizetype>(round));
            // As the core controller reads them: on a worker, off the UI thread.
            auto decoding = CoreTasks::runTask(&benchDecodeConnections, m_json.at(round));
            auto decoded = co_await std::move(decoding);
            co_return decoded;
        }
        int rounds() const { return static_cast<int>(m_round); }

    private:
        bool m_decode;
        QList<QList<TrackerInfo>> m_lists;
        std::vector<Json> m_json;
        qint64 m_round = 0;
    };

    /// Counts the paint events any widget receives while it is installed.
    class PaintCounter final : public QObject
    {
    public:
        PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
        ~PaintCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
        PaintCounter(const PaintCounter &) = delete;
        PaintCounter &operator=(const PaintCounter &) = delete;

        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Paint && watched->isWidgetType())
                ++widgets;
            return false;
        }

        int widgets = 0;
    };

    QCoro::Task<> noCoreCall(QString)
    {
        co_return;
    }

    QCoro::Task<> noCoreCallAll()
    {
        co_return;
    }

    void soakConnections(std::chrono::seconds duration, bool decode)
    {
        BenchConnectionsCore core(decode);
        ConnectionsView::Operations operations { [&core] { return core.fetch(); }, &noCoreCall, &noCoreCallAll };
        ConnectionsView view({ std::move(operations), Clock::system() });
        view.resize(1000, 900);
        view.show();
        if (!decode) {
            // A window that is not exposed yet paints nothing on repaint().
            QDeadlineTimer exposed(10s);
            while (!(view.windowHandle() && view.windowHandle()->isExposed()) && !exposed.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            PaintCounter painted;
            // The page's own share of one refresh: storing and filtering the
            // list, updating the rows, and painting them.
            QElapsedTimer timer;
            qint64 worstUpdate = 0;
            qint64 worstPaint = 0;
            int fewestPainted = -1;
            for (int i = 0; i < 8; ++i) {
                timer.start();
                auto updating = view.updateConnections();
                QCoro::connect(std::move(updating), &view, [] {});
                worstUpdate = std::max(worstUpdate, timer.nsecsElapsed());
                painted.widgets = 0;
                timer.start();
                view.repaint();
                worstPaint = std::max(worstPaint, timer.nsecsElapsed());
                fewestPainted = fewestPainted < 0 ? painted.widgets : std::min(fewestPainted, painted.widgets);
            }
            std::printf("connections: one refresh of 2000     update %.2f ms, repaint %.2f ms (worst of 8; "
                        "at least %d widgets painted each)\n",
                static_cast<double>(worstUpdate) / 1e6, static_cast<double>(worstPaint) / 1e6, fewestPainted);
            if (fewestPainted <= 0)
                std::printf("connections: the repaint painted nothing: the figure above is not a paint\n");
        }
        soak(decode ? "connections: 2000/s, JSON decoded" : "connections: 2000 refreshed each 1 s", duration);
        std::printf("%-34s %d fetches\n", "", core.rounds());
    }

    class LogFeeder final : public CoreEventListener
    {
    public:
        explicit LogFeeder(StateContainer &state)
            : m_state(state)
        {
        }
        void onLog(const Log &log) override
        {
            m_state.notifier(logsProvider).add(log);
            ++received;
        }
        int received = 0;

    private:
        StateContainer &m_state;
    };

    NativeIpcLib &benchIpcLibrary()
    {
        static NativeIpcLib bindings(QStringLiteral(MELVORA_IPC_LIBRARY));
        static const bool initialized = bindings.init().has_value();
        if (!initialized)
            qFatal("cannot open the native IPC library");
        return bindings;
    }

    QCoro::Task<> benchTrack(QCoro::Task<> task, bool &done)
    {
        co_await std::move(task);
        done = true;
    }

    void soakLogs(std::chrono::seconds duration)
    {
        StateServices services;
        StateContainer state(services, buildAppStateOverrides(AppState::initial(Brightness::light, 14)));
        Throttler throttler;
        SilentUiHost ui;
        GlobalState global(ui, [](const QString &, LogLevel) {});
        global.setContainer(state);
        LogsView view({ state, throttler, global });
        view.resize(1000, 900);
        view.show();

        // The stand-in core's flood: one second's worth of lines at once,
        // through the IPC library, the bridge and the log container.
        {
            const int flood = 10'000;
            qputenv("TORVANE_STANDIN_EVENT_FLOOD", QByteArray::number(flood));
            QTemporaryDir directory;
            UnavailableCommandRunner commands;
            CoreEventManager bus;
            LogFeeder feeder(state);
            bus.addListener(&feeder);
            auto service = std::make_unique<CoreService>(
                CoreService::Dependencies { benchIpcLibrary(), directory.filePath(u"core.sock"_s),
                    QStringLiteral(MELVORA_BINARY_DIR "/bin/TorvaneCore"), &commands, nullptr, &bus });
            QDeadlineTimer ready(30s);
            while (!service->transport().readySignal().isCompleted() && !ready.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            StallProbe probe;
            probe.start();
            bool started = false;
            benchTrack(service->start(), started);
            QDeadlineTimer deadline(30s);
            while (feeder.received < flood && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            runFor(1s);
            std::printf("%-34s worst stall %7.2f ms, stalls over 16 ms: %d, %d lines delivered\n",
                "logs: stand-in flood of 10,000", probe.worstMs(), probe.over16(), feeder.received);
            bool destroyed = false;
            benchTrack(service->destroy(), destroyed);
            QDeadlineTimer end(30s);
            while (!destroyed && !end.hasExpired())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            bus.removeListener(&feeder);
            qunsetenv("TORVANE_STANDIN_EVENT_FLOOD");
        }

        // A steady 10,000 lines a second, in 100-line batches every 10 ms.
        int sent = 0;
        QTimer source;
        source.setTimerType(Qt::PreciseTimer);
        QObject::connect(&source, &QTimer::timeout, [&] {
            for (int i = 0; i < 100; ++i, ++sent)
                state.notifier(logsProvider)
                    .add(Log { i % 7 == 0 ? LogLevel::warning : LogLevel::info,
                        u"[TCP] 127.0.0.1:%1 --> host-%1.example.com:443 match Match using Proxy"_s.arg(sent),
                        u"2024-01-01 00:00:00"_s });
        });
        source.start(10);
        soak("logs: 10,000 lines/s", duration);
        std::printf("%-34s %d lines, %d redraws\n", "", sent, view.redrawCount());
    }
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    material::Theme::instance().applyToApplication();
    AppLocalizations::load(Locale(u"en"_s));
    int seconds = 60;
    QByteArray only;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith("--soak-seconds="))
            seconds = argument.mid(15).toInt();
        else if (argument.startsWith("--soak="))
            only = argument.mid(7);
    }
    if (!only.isEmpty() && only != "records" && only != "decoded" && only != "logs") {
        std::fprintf(stderr, "unknown soak case '%s': expected records, decoded or logs\n", only.constData());
        return 2;
    }
    const auto runs = [&only](const char *name) { return only.isEmpty() || only == name; };
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (seconds > 0) {
        if (runs("records"))
            soakConnections(std::chrono::seconds(seconds), false);
        if (runs("decoded"))
            soakConnections(std::chrono::seconds(seconds), true);
        if (runs("logs"))
            soakLogs(std::chrono::seconds(seconds));
    }
    return 0;
}
