// One animation frame of the line chart (32 points), the donut chart and the
// segmented tab bar, painted into an image the size a dashboard card gives
// them. Besides the time, each case reports the heap allocations of one frame
// (malloc, calloc and realloc calls, operator new included): "geometry allocs"
// counts only the chart's own per-frame work (interpolation, paths,
// gradient), "frame allocs" the whole repaint including QPainter.

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "motion/Motion.h"
#include "motion/Spring.h"
#include "widgets/CommonTabBar.h"
#include "widgets/DonutChart.h"
#include "widgets/LineChart.h"

namespace
{
    std::atomic<long long> g_allocations { 0 };
}

// Counted where every heap block comes from: operator new ends here too, and
// so do Qt's own malloc and realloc calls (the QPainter and path buffers),
// which counting operator new alone missed. The blocks still come from glibc.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);

void *malloc(std::size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, std::size_t size) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
}

namespace
{
    QList<QPointF> benchSeries(double phase)
    {
        QList<Point> points;
        for (int i = 0; i < 32; ++i)
            points.append({ static_cast<double>(i), 50 + 40 * std::sin(i / 3.0 + phase) });
        return LineChartPainter::renderPoints(points);
    }

    /// Repaints `chart` at one progress step a frame into `image`, counting
    /// the allocations of the paint ("frame allocs") and of `geometry`, which
    /// works out the chart's shapes without painting ("geometry allocs").
    template <typename Chart, typename Geometry>
    void repaintFrames(benchmark::State &state, QImage &image, Chart &chart, Geometry geometry)
    {
        const QSizeF size(image.size());
        double progress = 0;
        long long frames = 0;
        long long frameAllocs = 0;
        long long geometryAllocs = 0;
        for (auto _ : state) {
            progress = std::fmod(progress + 1.0 / 60, 1.0);
            chart.setProgress(progress);
            image.fill(Qt::transparent);
            const long long before = g_allocations.load();
            {
                QPainter painter(&image);
                chart.paint(painter, size);
            }
            frameAllocs += g_allocations.load() - before;
            geometryAllocs += geometry(size, progress);
            ++frames;
        }
        state.counters["frame allocs"] = static_cast<double>(frameAllocs) / static_cast<double>(frames);
        state.counters["geometry allocs"] = static_cast<double>(geometryAllocs) / static_cast<double>(frames);
    }

    void BM_LineChartRepaint32(benchmark::State &state)
    {
        QImage image(420, 160, QImage::Format_ARGB32_Premultiplied);
        LineChartPainter chart(QColor(0x7C, 0x5C, 0xF6), benchSeries(0), benchSeries(1.5));
        repaintFrames(state, image, chart, [&chart](const QSizeF &size, double) {
            const long long before = g_allocations.load();
            benchmark::DoNotOptimize(chart.linePath(size));
            benchmark::DoNotOptimize(chart.fillBrush(size));
            return g_allocations.load() - before;
        });
    }

    void BM_DonutChartRepaint(benchmark::State &state)
    {
        QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
        DonutChartPainter chart({ DonutChartData(1.2e8, QColor(0x7C, 0x5C, 0xF6)), DonutChartData(3e7, Qt::darkCyan) },
            { DonutChartData(3.2e9, QColor(0x7C, 0x5C, 0xF6)), DonutChartData(9.5e8, Qt::darkCyan) });
        repaintFrames(state, image, chart, [&chart](const QSizeF &size, double progress) {
            chart.setProgress(std::fmod(progress + 0.5, 1.0));
            const long long before = g_allocations.load();
            double sweep = 0;
            chart.visitArcs(size, [&sweep](const DonutArc &arc) { sweep += arc.sweep; });
            benchmark::DoNotOptimize(sweep);
            return g_allocations.load() - before;
        });
    }

    void BM_TabBarThumbFrame(benchmark::State &state)
    {
        material::Motion::setDurationScale(1.0);
        CommonTabBar bar({ { QStringLiteral("rule"), QStringLiteral("Smart routing") },
                             { QStringLiteral("global"), QStringLiteral("Global") },
                             { QStringLiteral("direct"), QStringLiteral("Direct") } },
            QStringLiteral("rule"), {}, Qt::white);
        bar.resize(301, 32);
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        bar.render(&image);
        bool right = true;
        int time = 0;
        long long frames = 0;
        long long frameAllocs = 0;
        long long geometryAllocs = 0;
        for (auto _ : state) {
            if (bar.thumbController()->state() != QAbstractAnimation::Running) {
                state.PauseTiming();
                bar.setSelectedValue(right ? QStringLiteral("direct") : QStringLiteral("rule"));
                right = !right;
                time = 0;
                state.ResumeTiming();
            }
            time += 16;
            const long long geometryBefore = g_allocations.load();
            bar.thumbController()->setCurrentTime(time);
            benchmark::DoNotOptimize(bar.scaledThumbRect());
            geometryAllocs += g_allocations.load() - geometryBefore;
            const long long before = g_allocations.load();
            {
                QPainter painter(&image);
                bar.render(&painter);
            }
            frameAllocs += g_allocations.load() - before;
            ++frames;
        }
        state.counters["frame allocs"] = static_cast<double>(frameAllocs) / static_cast<double>(frames);
        state.counters["geometry allocs"] = static_cast<double>(geometryAllocs) / static_cast<double>(frames);
    }

    // What QWidget::render and QPainter cost on their own, for comparing the tab bar's frame.
    void BM_EmptyWidgetRenderBaseline(benchmark::State &state)
    {
        QWidget widget;
        widget.resize(301, 32);
        QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
        widget.render(&image);
        long long frames = 0;
        long long frameAllocs = 0;
        for (auto _ : state) {
            const long long before = g_allocations.load();
            {
                QPainter painter(&image);
                widget.render(&painter);
            }
            frameAllocs += g_allocations.load() - before;
            ++frames;
        }
        state.counters["frame allocs"] = static_cast<double>(frameAllocs) / static_cast<double>(frames);
    }
}

BENCHMARK(BM_LineChartRepaint32)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DonutChartRepaint)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_TabBarThumbFrame)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
BENCHMARK(BM_EmptyWidgetRenderBaseline)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
