// The custom override with many rules: a quick fill of 20,000 rules and 300
// groups (one database batch) until the custom rules list has painted them,
// select all plus delete over 20,000 ids, and scrolling the list.
//
// Run: QT_QPA_PLATFORM=offscreen bench_custom_rules

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <memory>

#include "SilentUiHost.h"
#include "actions/GlobalState.h"
#include "common/Clock.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "models/AppState.h"
#include "providers/RuntimeState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "views/overwrite/RuleListView.h"
#include "views/overwrite/RuleSelectionHeader.h"
#include "views/profiles/overwrite/custom/CustomContent.h"
#include "views/profiles/overwrite/custom/CustomRulesView.h"

using namespace Qt::StringLiterals;

namespace
{
    // Each case builds a CustomBench, whose container listens to the rules of this one profile,
    // and then puts a CustomContent (writes) and a CustomRulesView (display) over that same
    // container. Rules go in through content.fill and leave through an empty fill or the
    // notifier's delAll. Both sides are watched from outside: customBenchUntil turns the event
    // loop until the view's row count or the container's rule count reaches the expected number.
    // Refilling and emptying between iterations happen while the timer is paused.
    constexpr ProfileId customBenchProfile { 4242 };

    /// Waits on the event loop until `done`, at most 60 s.
    template <class F> bool customBenchUntil(F done)
    {
        // The condition is tested before the clock, so one that already holds returns true without
        // handling an event. The limit is looked at only between event rounds, so a single long
        // handler can overrun it.
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 60000)
                return false;
            // Without WaitForMoreEvents this returns when nothing is pending, so the loop polls
            // and also notices a condition that changes without an event.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // Rule i points at group i % groups, so groups must be above zero when there are rules. With
    // 20,000 rules and 300 groups, rule 301 goes to "Group 1" and rule 19,999 to "Group 199";
    // groups 0 to 199 get 67 rules and the others 66.
    ClashConfig customBenchConfig(int rules, int groups)
    {
        ClashConfig config;
        for (int i = 0; i < groups; ++i) {
            ProxyGroup group;
            group.id = GroupId(900000 + i);
            group.name = u"Group %1"_s.arg(i);
            config.proxyGroups.append(group);
        }
        for (int i = 0; i < rules; ++i) {
            const QString line = u"DOMAIN-SUFFIX,site%1.example,Group %2"_s.arg(i).arg(i % groups);
            config.rules.append(*Rule::parse(line, RuleId(1000000 + i)));
        }
        return config;
    }

    /// A state container over a fresh database and the editors' services.
    struct CustomBench
    {
        // The services must hold the clock and database before the container is built from them,
        // and the container must exist before its pointer goes into `custom`.
        CustomBench()
            : database(dir.filePath(u"database.sqlite"_s))
        {
            AppLocalizations::load(Locale(u"en"_s));
            services.clock = &Clock::system();
            services.database = &database;
            container = std::make_unique<StateContainer>(services, buildAppStateOverrides(AppState {}));
            global = std::make_unique<GlobalState>(ui, GlobalState::LogSink {});
            global->setContainer(*container);
            custom.container = container.get();
            custom.global = global.get();
            // The callback ignores the values. The stored subscription keeps the bench a listener
            // of the rules for its whole life, whatever the views do.
            rulesHold = container->listen(
                profileCustomRulesProvider(customBenchProfile), nullptr, [](const AsyncValue<SharedList<Rule>> &) {});
        }

        // Gives -1 while there is no value, so a wait for 0 cannot mistake a list without a value
        // for an empty one.
        [[nodiscard]] qsizetype ruleCount()
        {
            const auto rules = container->read(profileCustomRulesProvider(customBenchProfile));
            return rules.value() ? (*rules.value())->size() : -1;
        }

        // The order of the members matters: the folder must exist before the database opens its
        // file in it. Destruction runs backwards, so the subscription goes before the container,
        // and the folder goes last.
        QTemporaryDir dir;
        Database database;
        SilentUiHost ui;
        StateServices services;
        std::unique_ptr<StateContainer> container;
        std::unique_ptr<GlobalState> global;
        CustomOverrideServices custom;
        StateSubscription rulesHold;
    };

    void BM_QuickFillUntilTheListPaints(benchmark::State &state)
    {
        const int rules = static_cast<int>(state.range(0));
        const ClashConfig config = customBenchConfig(rules, 300);
        CustomBench bench;
        CustomContent content(bench.custom, customBenchProfile);
        CustomRulesView view(bench.custom, customBenchProfile);
        view.resize(900, 660);
        view.show();
        for (auto _ : state) {
            state.PauseTiming();
            // Emptied first, because rows left from the previous iteration would already satisfy
            // the row count awaited below.
            QCoro::waitFor(content.fill(ClashConfig {}));
            customBenchUntil([&] { return bench.ruleCount() == 0; });
            state.ResumeTiming();
            QCoro::waitFor(content.fill(config));
            if (!customBenchUntil([&] { return view.list()->rules()->rowCount() == rules; }))
                state.SkipWithError("the rules did not arrive");
            // repaint() paints before it returns, which puts the painting inside the measured
            // time; update() would only queue it.
            view.list()->viewport()->repaint();
        }
        state.counters["rules"] = rules;
    }
    BENCHMARK(BM_QuickFillUntilTheListPaints)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

    void BM_SelectAllThenDelete(benchmark::State &state)
    {
        const int rules = static_cast<int>(state.range(0));
        const ClashConfig config = customBenchConfig(rules, 300);
        CustomBench bench;
        CustomContent content(bench.custom, customBenchProfile);
        CustomRulesView view(bench.custom, customBenchProfile);
        view.resize(900, 660);
        view.show();
        for (auto _ : state) {
            state.PauseTiming();
            // The previous iteration deleted every rule, so each one fills again, and waits for
            // the rows so that selecting all has the full list to work on.
            QCoro::waitFor(content.fill(config));
            customBenchUntil([&] { return view.list()->rules()->rowCount() == rules; });
            state.ResumeTiming();
            // What the confirmed delete does: the selection's ids to the
            // container, which drops them from the list at once.
            view.ruleSelection()->selectAll();
            // Taken before the second selectAll below, which clears the selection.
            const QSet<RuleId> ids = view.ruleSelection()->selection();
            bench.container->notifier(profileCustomRulesProvider(customBenchProfile)).delAll(ids);
            // With the list empty, this clears the selection as the delete does.
            view.ruleSelection()->selectAll();
            // Until the list shows none of them (the database catches up later).
            const bool emptied = customBenchUntil([&] { return view.list()->rules()->rowCount() == 0; });
            // The container's own count is awaited off the clock, so the next fill starts from an
            // empty list. Timing resumes before the iteration ends because the library stops the
            // timer itself when the loop finishes.
            state.PauseTiming();
            customBenchUntil([&] { return bench.ruleCount() == 0; });
            state.ResumeTiming();
            if (!emptied) {
                state.SkipWithError("the list still shows rules");
                // Leaving the loop early is allowed by the library only after SkipWithError.
                break;
            }
        }
        state.counters["ids"] = rules;
    }
    BENCHMARK(BM_SelectAllThenDelete)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(5);

    void BM_ScrollThroughTheList(benchmark::State &state)
    {
        const int rules = static_cast<int>(state.range(0));
        CustomBench bench;
        CustomContent content(bench.custom, customBenchProfile);
        CustomRulesView view(bench.custom, customBenchProfile);
        view.resize(900, 660);
        view.show();
        QCoro::waitFor(content.fill(customBenchConfig(rules, 300)));
        customBenchUntil([&] { return view.list()->rules()->rowCount() == rules; });
        // The modulo in the loop wraps the position back towards the top: with a maximum of 1000
        // it runs 0, 600, 200, 800, 400, 0. Its lower bound of 1 avoids a division by zero when
        // the list has nothing to scroll.
        QScrollBar *bar = view.list()->verticalScrollBar();
        int step = 0;
        for (auto _ : state) {
            // One frame of a fling: move a screen's height and paint.
            bar->setValue((bar->value() + 600) % std::max(1, bar->maximum()));
            view.list()->viewport()->repaint();
            ++step;
        }
        state.counters["frames"] = step;
    }
    BENCHMARK(BM_ScrollThroughTheList)->Arg(20000)->Unit(benchmark::kMicrosecond);
}
