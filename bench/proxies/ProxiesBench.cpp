// Building the list presentation's items and extents for 50 groups of 200
// proxies; scrolling a 2,000-proxy group end to end (time per frame, painted
// into an image the size of a desktop window); and 1,000 latency results
// arriving within a second through the engine (repaints and requests in
// flight).

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "common/Clock.h"
#include "models/AppState.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "theme/Theme.h"
#include "views/proxies/DelayTestEngine.h"
#include "views/proxies/ProxiesGeometry.h"
#include "views/proxies/ProxyCardPainter.h"
#include "views/proxies/ProxyGridView.h"

using namespace std::chrono_literals;

namespace
{
    Group benchGroup(const QString &name, int members)
    {
        Group group;
        group.name = name;
        QList<Proxy> all;
        all.reserve(members);
        // Names like the service's: a region, a number and now and then an emoji.
        static const QStringList regions { QStringLiteral("香港"), QStringLiteral("Japan"), QStringLiteral("US"),
            QStringLiteral("新加坡"), QStringLiteral("Germany"), QStringLiteral("🇬🇧 London") };
        for (int i = 0; i < members; ++i) {
            all.append(Proxy { regions.at(i % regions.size()) + QStringLiteral(" %1 - ").arg(i) + name,
                QStringLiteral("Vless"), std::nullopt });
        }
        group.all = SharedList<Proxy>(std::move(all));
        return group;
    }

    struct BenchState
    {
        BenchState() { container = std::make_unique<StateContainer>(services, buildAppStateOverrides(AppState {})); }
        StateServices services;
        std::unique_ptr<StateContainer> container;
    };
}

static void BM_ListItemsAndExtents50x200(benchmark::State &state)
{
    QList<Group> groups;
    TextSet unfold;
    for (int g = 0; g < 50; ++g) {
        groups.append(benchGroup(QStringLiteral("G%1").arg(g), 200));
        unfold.insert(groups.last().name);
    }
    const ProxyLineHeights lines = currentProxyLineHeights();
    for (auto _ : state) {
        const ProxiesListLayout layout = buildProxiesListLayout(
            groups, unfold, 4, proxyItemHeight(ProxyCardType::expand, lines), proxiesListHeaderHeight(lines));
        benchmark::DoNotOptimize(layout.totalExtent);
    }
    state.counters["items"] = static_cast<double>(buildProxiesListLayout(groups, unfold, 4, 100, 70).items.size());
}

static void BM_GridScroll2000EndToEnd(benchmark::State &state)
{
    // CPU time of this thread: on a shared machine the wall time of a frame
    // also holds the time the thread waited for a core.
    const auto threadCpuMs = [] {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    BenchState bench;
    const Group group = benchGroup(QStringLiteral("Big"), 2000);
    bench.container->notifier(groupsProvider).setValue(SharedList<Group>({ group }));
    ProxiesPageServices services;
    services.container = bench.container.get();
    services.clock = &Clock::system();
    const bool warm = state.range(0) == 1;
    ProxyNameCache names;
    ProxyGridView grid(services, names);
    grid.resize(1280, 800);
    grid.setGroup(group, 5, ProxyCardType::expand);
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    // It stands for the window's backing store, which exists before the
    // page's first frame: its memory is touched once here, so the first
    // frame does not count the page faults of a new 4 MB image.
    frame.fill(Qt::transparent);
    QScrollBar *bar = grid.verticalScrollBar();
    const int step = 40; // about one 60 Hz frame of a fast fling
    double worst = 0;
    double total = 0;
    double worstCpu = 0;
    double totalCpu = 0;
    long frames = 0;
    long over16 = 0;
    long over16Cpu = 0;
    double firstPassWorst = 0;
    double firstFrame = 0;
    long worstCpuFrame = 0;
    bool firstPass = true;
    for (auto _ : state) {
        if (!warm)
            names.clear();
        for (int y = 0; y <= bar->maximum(); y += step) {
            bar->setValue(y);
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = threadCpuMs();
            frame.fill(Qt::transparent);
            grid.viewport()->render(&frame);
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            const double cpu = threadCpuMs() - cpuStart;
            worst = std::max(worst, ms);
            total += ms;
            if (cpu > worstCpu) {
                worstCpu = cpu;
                worstCpuFrame = y / step;
            }
            if (firstPass && y == 0)
                firstFrame = ms;
            totalCpu += cpu;
            over16 += ms > 16 ? 1 : 0;
            over16Cpu += cpu > 16 ? 1 : 0;
            if (firstPass)
                firstPassWorst = std::max(firstPassWorst, ms);
            ++frames;
        }
        firstPass = false;
    }
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = total / static_cast<double>(std::max(frames, 1L));
    state.counters["worst_frame_cpu_ms"] = worstCpu;
    // Every pass, the first of the process included (its worst apart).
    state.counters["frames_over_16ms"] = static_cast<double>(over16);
    state.counters["frames_over_16ms_cpu"] = static_cast<double>(over16Cpu);
    state.counters["first_pass_worst_ms"] = firstPassWorst;
    // The process's first frame of the grid, and which frame of a pass cost
    // the most CPU (0 is the top of the list).
    state.counters["first_frame_ms"] = firstFrame;
    state.counters["worst_cpu_frame_index"] = static_cast<double>(worstCpuFrame);
    state.counters["mean_frame_cpu_ms"] = totalCpu / static_cast<double>(std::max(frames, 1L));
}

static void BM_LatencyBurst1000(benchmark::State &state)
{
    BenchState bench;
    const Group group = benchGroup(QStringLiteral("Big"), 1000);
    bench.container->notifier(groupsProvider).setValue(SharedList<Group>({ group }));
    int inFlight = 0;
    int maxInFlight = 0;
    DelayTestEngine engine({
        .container = *bench.container,
        .clock = Clock::system(),
        .getDelay = [&](QString url, QString name) -> QCoro::Task<tl::expected<Delay, QString>> {
            ++inFlight;
            maxInFlight = std::max(maxInFlight, inFlight);
            // 1,000 answers spread over about a second with 12 at a time.
            co_await Clock::system().delay(11ms);
            --inFlight;
            co_return Delay { name, url, 80 };
        },
        .setDelay = [&](const Delay &delay) { bench.container->notifier(delayDataSourceProvider).setDelay(delay); },
    });
    ProxiesPageServices services;
    services.container = bench.container.get();
    services.clock = &Clock::system();
    services.engine = &engine;
    ProxyNameCache names;
    ProxyGridView grid(services, names);
    grid.resize(1280, 800);
    grid.setGroup(group, 5, ProxyCardType::expand);
    grid.show();
    double paints = 0;
    double seconds = 0;
    for (auto _ : state) {
        bench.container->notifier(delayDataSourceProvider).setValue({});
        QCoreApplication::processEvents();
        const int before = grid.paints();
        QElapsedTimer timer;
        timer.start();
        bool done = false;
        QCoro::connect(engine.delayTest(group.all.get(), std::nullopt), &grid, [&](const auto &) { done = true; });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        seconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        paints += grid.paints() - before;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["repaints"] = paints / runs;
    state.counters["burst_s"] = seconds / runs;
    state.counters["repaints_per_s"] = paints / seconds;
    state.counters["max_in_flight"] = maxInFlight;
}

BENCHMARK(BM_ListItemsAndExtents50x200)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GridScroll2000EndToEnd)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_LatencyBurst1000)->Unit(benchmark::kMillisecond)->Iterations(2)->MeasureProcessCPUTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    material::Theme::instance().applyToApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
