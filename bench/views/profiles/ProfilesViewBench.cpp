// The profiles page with many cards: building the grid, one tick of the
// shared "last updated" timer over every card, and an update of 20 URL
// profiles at once (each download answering after the same delay, so the
// run takes one delay when the updates overlap and twenty when they queue).
//
// Run: QT_QPA_PLATFORM=offscreen bench_profiles_views

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <QCoroTask>
#include <QCoroTimer>
#include <benchmark/benchmark.h>

#include <memory>

#include "SilentUiHost.h"
#include "actions/GlobalState.h"
#include "common/Clock.h"
#include "l10n/AppLocalizations.h"
#include "models/AppState.h"
#include "providers/RuntimeState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "views/profiles/ProfilesView.h"

using namespace Qt::StringLiterals;

namespace
{
    /// A state container with `count` URL profiles and the page's services.
    struct ProfilesBench
    {
        // Fills the profile list through a provider override, so no database is involved. With the
        // default downloadTime of zero the update stub finishes without waiting.
        explicit ProfilesBench(int count, std::chrono::milliseconds downloadTime = {})
        {
            AppLocalizations::load(Locale(u"en"_s));
            services.clock = &Clock::system();
            QList<Profile> profiles;
            for (int i = 0; i < count; ++i) {
                Profile profile = Profile::normal(
                    ProfileId(1000 + i), u"Profile %1"_s.arg(i), u"https://example.com/sub/%1"_s.arg(i));
                // Each profile is a minute older than the one before, so the cards show different
                // ages: number 99 lies 5,940 seconds, or 99 minutes, back.
                profile.lastUpdateDate = QDateTime::currentDateTime().addSecs(-60L * i);
                profiles.append(profile);
            }
            std::vector<StateOverride> overrides = buildAppStateOverrides(AppState {});
            // Has to be added before the container is built from the list of overrides.
            overrides.push_back(profilesProvider.overrideWithValue(SharedList<Profile>(profiles)));
            container = std::make_unique<StateContainer>(services, overrides);
            container->notifier(viewSizeProvider).setValue(QSizeF(1440, 900));
            global = std::make_unique<GlobalState>(ui, GlobalState::LogSink {});
            global->setContainer(*container);
            page.container = container.get();
            page.global = global.get();
            page.clock = &Clock::system();
            page.updateProfile = [downloadTime](Profile) -> QCoro::Task<tl::expected<void, QString>> {
                if (downloadTime.count() > 0) {
                    QTimer timer;
                    timer.setSingleShot(true);
                    timer.start(downloadTime);
                    // Suspends only this update; the timer lives in the coroutine's frame until it
                    // fires. Updates started together therefore wait side by side.
                    co_await timer;
                }
                // An expected<void> built with no arguments holds success, so no update takes the
                // error path.
                co_return tl::expected<void, QString> {};
            };
        }

        // `page` holds plain pointers into the container and global state, so the bench must
        // outlive every view built from it.
        SilentUiHost ui;
        StateServices services;
        std::unique_ptr<StateContainer> container;
        std::unique_ptr<GlobalState> global;
        ProfilesViewServices page;
    };

    // The view is local to the loop body, so its destruction is timed along with construction,
    // layout and the first events. The profiles and container are built once, outside the loop.
    void BM_ProfilesPageBuild(benchmark::State &state)
    {
        ProfilesBench bench(static_cast<int>(state.range(0)));
        for (auto _ : state) {
            ProfilesView view(bench.page);
            view.resize(1200, 860);
            view.show();
            QCoreApplication::processEvents();
            benchmark::DoNotOptimize(view.cards().size());
        }
    }
    BENCHMARK(BM_ProfilesPageBuild)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

    void BM_MinuteTickOverCards(benchmark::State &state)
    {
        ProfilesBench bench(static_cast<int>(state.range(0)));
        ProfilesView view(bench.page);
        view.resize(1200, 860);
        view.show();
        QCoreApplication::processEvents();
        for (auto _ : state) {
            // The signal is emitted by hand, so no real minute has to pass. Handling events
            // afterwards brings the repaints it queued into the same iteration.
            emit view.ticker().ticked();
            QCoreApplication::processEvents();
        }
    }
    BENCHMARK(BM_MinuteTickOverCards)->Arg(100)->Unit(benchmark::kMicrosecond);

    void BM_UpdateAllTwentyProfiles(benchmark::State &state)
    {
        ProfilesBench bench(20, std::chrono::milliseconds(20));
        // The view is never shown, so painting the cards stays out of the figure.
        ProfilesView view(bench.page);
        for (auto _ : state) {
            // The task is kept in a variable while the loop below turns events until the page
            // reports that it is done.
            QCoro::Task<> run = view.updateAll();
            while (view.isUpdatingAll())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    // Nearly all the time is spent asleep waiting for timers, which CPU time would miss. By wall
    // clock, overlapping updates take about 20 ms and queued ones about 400 ms.
    BENCHMARK(BM_UpdateAllTwentyProfiles)->Unit(benchmark::kMillisecond)->UseRealTime();
}
