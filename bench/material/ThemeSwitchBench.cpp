// Switching the theme of a window with 500 toolkit and Qt widgets: the new
// scheme, palette and style sheet applied app-wide, and the window repainted.

#include "controls/Button.h"
#include "controls/CheckBox.h"
#include "controls/Chip.h"
#include "controls/ListTile.h"
#include "controls/Switch.h"
#include "controls/TextField.h"
#include "controls/TextLabel.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    constexpr int widgetCount = 500;

    /// A window holding widgetCount widgets of ten kinds, shown.
    std::unique_ptr<QWidget> makeWindow()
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
        window->show();
        return window;
    }

    void switchTheme(benchmark::State &state, bool repaint)
    {
        Theme &theme = Theme::instance();
        theme.setSettings({});
        theme.applyToApplication();
        const auto window = makeWindow();
        QCoreApplication::sendPostedEvents();
        window->repaint();
        int count = 0;
        for (auto _ : state) {
            theme.setBrightness(theme.isDark() ? Brightness::light : Brightness::dark);
            if (repaint) {
                // Polish, layout and paint everything the switch invalidated.
                QCoreApplication::sendPostedEvents();
                window->repaint();
            }
            ++count;
        }
        state.counters["widgets"] = window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size();
        state.SetItemsProcessed(count);
    }

    void BM_ThemeSwitch(benchmark::State &state)
    {
        switchTheme(state, false);
    }

    void BM_ThemeSwitchAndRepaint(benchmark::State &state)
    {
        switchTheme(state, true);
    }

    void BM_SeedChangeAndRepaint(benchmark::State &state)
    {
        Theme &theme = Theme::instance();
        theme.setSettings({});
        theme.applyToApplication();
        const auto window = makeWindow();
        QCoreApplication::sendPostedEvents();
        window->repaint();
        const QRgb seeds[] = { 0xFF7C5CF6, 0xFF00897B, 0xFFE91E63, 0xFFFFB300 };
        int i = 0;
        for (auto _ : state) {
            theme.setSeed(seeds[++i % 4]);
            QCoreApplication::sendPostedEvents();
            window->repaint();
        }
    }
}

BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThemeSwitchAndRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeedChangeAndRepaint)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
