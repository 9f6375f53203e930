// The tray menu model for a large subscription: 30 groups of 300 proxies.
// The top-level menu is built on every state change; each group's submenu
// only when it opens, so both are measured, and the worst case of opening
// every submenu once.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "l10n/AppLocalizations.h"
#include "manager/TrayMenu.h"

using namespace Qt::StringLiterals;

namespace
{
    // Together these make 30 × 300 = 9,000 proxies, all of which exist in the state before any
    // timing starts.
    constexpr int trayBenchGroups = 30;
    constexpr int trayBenchProxies = 300;

    TrayState largeTrayState()
    {
        QList<Group> groups;
        for (int g = 0; g < trayBenchGroups; ++g) {
            Group group;
            group.name = u"Group "_s + QString::number(g);
            QList<Proxy> members;
            members.reserve(trayBenchProxies);
            // The group number is part of the proxy name, so names run from "Proxy 0-0" to "Proxy
            // 29-299" and none repeats across groups.
            for (int p = 0; p < trayBenchProxies; ++p)
                members.push_back(
                    Proxy { u"Proxy "_s + QString::number(g) + u'-' + QString::number(p), u"vmess"_s, {} });
            group.all = SharedList<Proxy>(std::move(members));
            groups.push_back(std::move(group));
        }
        TrayState state;
        state.isStart = true;
        state.groups = SharedList<Group>(std::move(groups));
        return state;
    }

    TrayMenuHandlers trayBenchHandlers()
    {
        TrayMenuHandlers handlers;
        handlers.selectProxy = [](const QString &, const QString &) {};
        // Answers with the group's own name, so there is always a value, yet it equals no member:
        // "Group 3" against "Proxy 3-17".
        handlers.selectedProxyName = [](const QString &group) -> std::optional<QString> { return group; };
        return handlers;
    }

    void BM_TrayMenuTopLevel(benchmark::State &state)
    {
        // State and handlers are made once, outside the loop, so the time covers build() alone.
        const TrayState tray = largeTrayState();
        const TrayMenuHandlers handlers = trayBenchHandlers();
        for (auto _ : state) {
            TrayMenu menu = TrayMenus::build(tray, handlers);
            benchmark::DoNotOptimize(menu);
        }
    }
    BENCHMARK(BM_TrayMenuTopLevel)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

    void BM_TrayMenuWithEverySubmenu(benchmark::State &state)
    {
        const TrayState tray = largeTrayState();
        const TrayMenuHandlers handlers = trayBenchHandlers();
        for (auto _ : state) {
            TrayMenu menu = TrayMenus::build(tray, handlers);
            // The running sum, handed to DoNotOptimize below, keeps the submenu results in use so
            // the compiler cannot drop the calls that produce them.
            qsizetype items = 0;
            for (const TrayMenuItem &item : menu.items) {
                // Entries without a submenu callback are passed over; calling the callback is what
                // builds that group's entries.
                if (item.submenu)
                    items += item.submenu().items.size();
            }
            benchmark::DoNotOptimize(items);
        }
    }
    BENCHMARK(BM_TrayMenuWithEverySubmenu)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}

int main(int argc, char **argv)
{
    // A written-out main takes the place of BENCHMARK_MAIN() because the application object and
    // the English strings have to be in place before the first case runs. The application refers
    // to argc and argv for its whole life, so both must outlive it.
    QCoreApplication app(argc, argv);
    AppLocalizations::load(Locale(u"en"_s));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
