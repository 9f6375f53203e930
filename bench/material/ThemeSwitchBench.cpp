// Switching the theme: the new scheme and palette applied app-wide, then the
// window repainted, on a window of 500 toolkit and Qt widgets and on the gallery.
//
// "Switch" cases time the switch and the non-painting work Qt queues for it
// (palette propagation, polish, layout); the repaint runs outside the timed
// part, so every iteration starts from a settled, painted window. "Switch and
// repaint" cases time the switch, all queued work and a full repaint, which is
// what a user waits for. Each case reports the median and the worst iteration.

#include "controls/Button.h"
#include "controls/CheckBox.h"
#include "controls/Chip.h"
#include "controls/ListTile.h"
#include "controls/Switch.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "gallery/GalleryWindow.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    constexpr int widgetCount = 500;

    /// A window holding widgetCount widgets of ten kinds.
    std::unique_ptr<QWidget> makeGrid()
    {
        auto window = std::make_unique<QWidget>();
        auto *grid = new QGridLayout(window.get());
        for (int i = 0; i < widgetCount; ++i) {
            QWidget *w = nullptr;
            const QString text = u"Item %1"_s.arg(i);
            switch (i % 10) {
            case 0:
                w = new Button(text, ButtonVariant::filled);
                break;
            case 1:
                w = new Button(text, ButtonVariant::outlined);
                break;
            case 2:
                w = new TextLabel(text, TextStyle::bodyMedium);
                break;
            case 3:
                w = new Switch;
                break;
            case 4:
                w = new CheckBox(text);
                break;
            case 5:
                w = new Chip(text, ChipVariant::filter);
                break;
            case 6:
                w = new ListTile(text, u"Supporting text"_s);
                break;
            case 7:
                w = new TextField(text);
                break;
            case 8:
                w = new QLineEdit(text);
                break;
            case 9:
                w = new QLabel(text);
                break;
            }
            grid->addWidget(w, i / 10, i % 10);
        }
        window->resize(2400, 3200);
        return window;
    }

    std::unique_ptr<QWidget> makeGallery()
    {
        auto window = std::make_unique<GalleryWindow>();
        window->resize(1360, 1000);
        return window;
    }

    /// Counts paint events, to show that the repaint cases really paint.
    class PaintCounter final : public QObject
    {
    public:
        int count = 0;

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    };

    /// Shows the window and waits until it can be painted.
    void showExposed(QWidget *window)
    {
        window->show();
        QElapsedTimer waited;
        waited.start();
        while (!(window->windowHandle() && window->windowHandle()->isExposed()) && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    /// Delivers the non-painting work a switch queues: palette propagation,
    /// polish and layout.
    void runQueuedWork()
    {
        for (const auto type : { QEvent::ApplicationPaletteChange, QEvent::PolishRequest, QEvent::Polish,
                 QEvent::StyleChange, QEvent::LayoutRequest })
            QCoreApplication::sendPostedEvents(nullptr, type);
    }

    /// Runs everything the switch queued and paints the whole window once.
    void settle(QWidget *window)
    {
        runQueuedWork();
        window->repaint();
        // What is left (the update request) finds nothing dirty.
        QCoreApplication::sendPostedEvents();
    }

    void switchTheme(benchmark::State &state, std::unique_ptr<QWidget> (*make)(), bool repaint)
    {
        Theme &theme = Theme::instance();
        theme.setSettings({});
        theme.applyToApplication();
        const auto window = make();
        showExposed(window.get());
        settle(window.get());
        PaintCounter paints;
        QCoreApplication::instance()->installEventFilter(&paints);
        std::vector<double> times;
        QElapsedTimer timer;
        for (auto _ : state) {
            timer.start();
            theme.setBrightness(theme.isDark() ? Brightness::light : Brightness::dark);
            if (repaint)
                settle(window.get());
            else
                runQueuedWork();
            const double ms = timer.nsecsElapsed() / 1e6;
            times.push_back(ms);
            if (!repaint) {
                state.PauseTiming();
                settle(window.get());
                state.ResumeTiming();
            }
        }
        QCoreApplication::instance()->removeEventFilter(&paints);
        std::sort(times.begin(), times.end());
        if (!times.empty()) {
            state.counters["median_ms"] = times[times.size() / 2];
            state.counters["max_ms"] = times.back();
            state.counters["paints"] = static_cast<double>(paints.count) / static_cast<double>(times.size());
        }
        state.counters["widgets"] = static_cast<double>(window->findChildren<QWidget *>().size());
    }

    void BM_GridSwitch(benchmark::State &state)
    {
        switchTheme(state, &makeGrid, false);
    }

    void BM_GridSwitchAndRepaint(benchmark::State &state)
    {
        switchTheme(state, &makeGrid, true);
    }

    void BM_GallerySwitch(benchmark::State &state)
    {
        switchTheme(state, &makeGallery, false);
    }

    void BM_GallerySwitchAndRepaint(benchmark::State &state)
    {
        switchTheme(state, &makeGallery, true);
    }

    void BM_GallerySeedChangeAndRepaint(benchmark::State &state)
    {
        Theme &theme = Theme::instance();
        theme.setSettings({});
        theme.applyToApplication();
        const auto window = makeGallery();
        showExposed(window.get());
        settle(window.get());
        const QRgb seeds[] = { 0xFF7C5CF6, 0xFF00897B, 0xFFE91E63, 0xFFFFB300 };
        int i = 0;
        for (auto _ : state) {
            theme.setSeed(seeds[++i % 4]);
            settle(window.get());
        }
    }
}

BENCHMARK(BM_GridSwitch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GridSwitchAndRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GallerySwitch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GallerySwitchAndRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_GallerySeedChangeAndRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
