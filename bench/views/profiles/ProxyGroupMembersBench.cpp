// The member add page of the group sheet on a large configuration: 300
// custom groups and 5,000 proxies. Opening the page (building every
// candidate row) and adding 50 members one tap after another (each tap
// hides its row at once; the additions land in one update per section).
//
// Run: QT_QPA_PLATFORM=offscreen bench_proxy_group_members

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

#include "FakeCoreHandler.h"
#include "SilentUiHost.h"
#include "actions/GlobalState.h"
#include "common/Clock.h"
#include "common/Debouncer.h"
#include "common/Snowflake.h"
#include "core/CoreController.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "models/AppState.h"
#include "platform/AppPath.h"
#include "providers/OverrideEditorState.h"
#include "providers/RuntimeState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "views/profiles/overwrite/custom/GroupMemberViews.h"
#include "views/profiles/overwrite/custom/GroupNameListView.h"
#include "views/profiles/overwrite/custom/ProxyGroupSheetScope.h"

using namespace Qt::StringLiterals;

namespace
{
    // Both cases share one MembersBench, whose constructor hands the proxies to a fake core, puts
    // the groups into the container and waits until the combined provider shows both counts. A
    // case then wraps a new group in its own ProxyGroupSheetScope and builds an
    // AddGroupMembersView on it. Additions go through the page and, once flushed, are read back
    // from the scope's group. The shared setup runs before the timed loop of whichever case comes
    // first.
    constexpr int benchGroups = 300;
    constexpr int benchProxies = 5000;
    constexpr int benchAdded = 50;

    /// A profile whose configuration has 5,000 proxies and 300 custom groups.
    struct MembersBench
    {
        MembersBench()
        {
            AppLocalizations::load(Locale(u"en"_s));
            Json proxies = Json::array();
            for (int i = 0; i < benchProxies; ++i)
                proxies.push_back(Json { { "name", u"Route %1"_s.arg(i).toStdString() }, { "type", "ss" } });
            Json config = Json::object();
            config["proxies"] = proxies;
            // Registered before anything listens, so a getConfig request set off by the listeners
            // below finds the 5,000 proxies.
            core.reply(ActionMethod::getConfig, config);
            services.clock = &Clock::system();
            services.database = &database;
            services.coreController = &controller;
            services.ids = &ids;
            container = std::make_unique<StateContainer>(services, buildAppStateOverrides(AppState {}));
            global = std::make_unique<GlobalState>(ui, GlobalState::LogSink {});
            global->setContainer(*container);
            // The callbacks of both subscriptions do nothing; the subscriptions are stored so that
            // the two providers keep a listener while the bench lives.
            hold = container->listen(
                customOverwriteDateProvider(profileId), nullptr, [](const CustomOverwriteDate &) {});
            groupsHold = container->listen(
                proxyGroupsProvider(profileId), nullptr, [](const AsyncValue<SharedList<ProxyGroup>> &) {});
            // The groups must have loaded once before any is put, so that the additions go onto a
            // loaded list.
            waitFor([&] { return container->read(proxyGroupsProvider(profileId)).hasData(); });
            for (int i = 0; i < benchGroups; ++i) {
                ProxyGroup group;
                // Ids run from 10 to 309 and so never meet the -1 that the cases give their own
                // group.
                group.id = GroupId(10 + i);
                group.name = u"Group %1"_s.arg(i);
                container->notifier(proxyGroupsProvider(profileId)).put(group);
            }
            // The proxies and the groups arrive on separate paths, so both counts are checked. The
            // comparison is exact: one group too many would keep this waiting.
            waitFor([&] {
                const CustomOverwriteDate data = container->read(customOverwriteDateProvider(profileId));
                return data.proxies.size() == benchProxies && data.proxyGroups.size() == benchGroups;
            });
            sheetServices.container = container.get();
            sheetServices.global = global.get();
            sheetServices.debouncer = &debouncer;
        }

        // There is no time limit, so the condition must be one that handling events will make
        // true.
        template <class F> static void waitFor(F done)
        {
            while (!done())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }

        // Members are built in this order and destroyed in reverse. The folder comes before the
        // database and paths that lie in it, the core before the controller that is given it, and
        // the subscriptions go before their container.
        QTemporaryDir dir;
        Database database { dir.filePath(u"database.sqlite"_s) };
        AppPath paths { AppPath::Locations {
            dir.filePath(u"home"_s), dir.filePath(u"downloads"_s), dir.filePath(u"tmp"_s), {} } };
        FakeCoreHandler core;
        CoreController controller { core, core, paths };
        Snowflake ids { Clock::system() };
        Debouncer debouncer;
        SilentUiHost ui;
        StateServices services;
        std::unique_ptr<StateContainer> container;
        std::unique_ptr<GlobalState> global;
        StateSubscription hold;
        StateSubscription groupsHold;
        CustomGroupServices sheetServices;
        ProfileId profileId { 77 };
    };

    // Built on the first call and then kept. The library may call a case several times while it
    // settles the number of iterations, and this way the 300 groups are still put only once.
    MembersBench &membersBench()
    {
        static MembersBench bench;
        return bench;
    }

    void BM_OpenAddPage(benchmark::State &state)
    {
        MembersBench &bench = membersBench();
        ProxyGroup group;
        group.id = GroupId(-1);
        group.name = u"Bench"_s;
        // One scope serves all iterations, since opening the page adds no member to the group.
        auto scope = std::make_shared<ProxyGroupSheetScope>(bench.sheetServices, bench.profileId, group);
        for (auto _ : state) {
            auto page = std::make_unique<AddGroupMembersView>(scope, GroupMemberKind::proxies);
            benchmark::DoNotOptimize(page->list()->entries().size());
        }
        // Worked out from the constants as 5,000 + 300 + 2 = 5,302, not read from the page.
        state.counters["rows"] = static_cast<double>(benchProxies + benchGroups + 2);
    }
    BENCHMARK(BM_OpenAddPage)->Unit(benchmark::kMillisecond);

    void BM_AddFiftyMembers(benchmark::State &state)
    {
        MembersBench &bench = membersBench();
        for (auto _ : state) {
            state.PauseTiming();
            ProxyGroup group;
            group.id = GroupId(-1);
            group.name = u"Bench"_s;
            // Scope and page are new in each iteration because additions stay in the group;
            // otherwise the second round would add names that are already members. Both are built
            // off the clock, but destroyed at the end of the body while it runs.
            auto scope = std::make_shared<ProxyGroupSheetScope>(bench.sheetServices, bench.profileId, group);
            auto page = std::make_unique<AddGroupMembersView>(scope, GroupMemberKind::proxies);
            state.ResumeTiming();
            // The step of 97 spreads the taps over the list, from "Route 0" to "Route 4753". Every
            // name must exist among the 5,000 proxies, which holds for up to 52 additions (51 * 97
            // = 4,947).
            for (int i = 0; i < benchAdded; ++i)
                page->add(u"Route %1"_s.arg(i * 97), u"proxies"_s);
            // Lands the collected additions now instead of at some later turn of the event loop,
            // so their cost is timed and the group read below has its proxies.
            page->flushPending();
            benchmark::DoNotOptimize(scope->group().proxies->size());
        }
    }
    BENCHMARK(BM_AddFiftyMembers)->Unit(benchmark::kMillisecond);
}
