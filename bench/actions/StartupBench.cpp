// Warm start: the start-up sequence over a data folder that a previous run
// left behind (stored settings, a provisioned core and its stamp, a database
// holding a profile of 5,000 proxies), from opening the stores to a state
// container with the profiles loaded.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoroTask>
#include <benchmark/benchmark.h>

#include "SilentUiHost.h"
#include "actions/BuiltinNameservers.h"
#include "actions/GlobalState.h"
#include "actions/StartupSequence.h"
#include "actions/UiHost.h"
#include "common/AppPath.h"
#include "common/Clock.h"
#include "common/Migration.h"
#include "common/Preferences.h"
#include "common/Snowflake.h"
#include "database/Database.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int startupBenchProxies = 5'000;

    QByteArray startupBenchProfile()
    {
        QByteArray yaml = "proxies:\n";
        for (int i = 0; i < startupBenchProxies; ++i)
            yaml += "  - {name: node-" + QByteArray::number(i)
                + ", type: socks5, server: 10.0.0.1, port: " + QByteArray::number(1000 + i) + "}\n";
        yaml
            += "proxy-groups:\n  - {name: Choose, type: select, proxies: [node-0, node-1]}\nrules:\n  - MATCH,Choose\n";
        return yaml;
    }

    /// One start of the client over `paths`; whether it reached a container.
    bool startOnce(AppPath &paths, GlobalState &global, int &profiles)
    {
        Preferences preferences(paths.sharedPreferencesPath());
        Database database(paths.databasePath());
        Snowflake ids(Clock::system());
        Migration migration(preferences, paths.homeDirPath(), ids, Clock::system());
        StateServices services;
        services.clock = &Clock::system();
        services.database = &database;
        services.preferences = &preferences;
        services.paths = &paths;
        StartupSequence sequence({
            .global = global,
            .preferences = preferences,
            .migration = migration,
            .clock = Clock::system(),
            .acquireLock = [] { return true; },
            .provisionCore = [&paths]() -> QCoro::Task<> {
                auto provisioning = paths.provisionExternalCore();
                co_await std::move(provisioning);
            },
            .preferencesDirectory = QFileInfo(paths.sharedPreferencesPath()).absolutePath(),
            .services = services,
            .builtinNameserverPolicy = builtinNameserverPolicy(),
            .packageInfo = { .appName = u"Melvora"_s, .version = u"1.0.0"_s, .buildNumber = u"1"_s },
            .loadSecrets = {},
        });
        const StartupSequence::Result result = QCoro::waitFor(sequence.run(14));
        if (result.outcome != StartupSequence::Outcome::started)
            return false;
        profiles = static_cast<int>(result.container->read(profilesProvider).get().size());
        return true;
    }

    void warmStartup(benchmark::State &state)
    {
        QTemporaryDir root;
        AppPath paths(AppPath::Locations { root.filePath(u"home"_s), root.filePath(u"downloads"_s),
            root.filePath(u"tmp"_s), QStringLiteral(MELVORA_CORE_DIR) });
        QDir().mkpath(paths.profilesPath());
        QDir().mkpath(root.filePath(u"tmp"_s));

        // What the first run leaves: settings, the core and a profile.
        {
            Database database(paths.databasePath());
            Profile profile;
            profile.id = ProfileId(1);
            profile.label = u"5k"_s;
            QFile file(paths.getProfilePath(1));
            if (!file.open(QIODevice::WriteOnly)) {
                state.SkipWithError("cannot write the profile");
                return;
            }
            file.write(startupBenchProfile());
            file.close();
            if (!QCoro::waitFor(database.restore({ profile }, {}, {}, {}, {}))) {
                state.SkipWithError("cannot store the profile");
                return;
            }
        }
        {
            SilentUiHost ui;
            GlobalState global(ui, {});
            int profiles = 0;
            if (!startOnce(paths, global, profiles)) {
                state.SkipWithError("the first start failed");
                return;
            }
        }

        int profiles = 0;
        for (auto _ : state) {
            SilentUiHost ui;
            GlobalState global(ui, {});
            if (!startOnce(paths, global, profiles) || profiles != 1)
                state.SkipWithError("a warm start failed");
        }
    }
}

BENCHMARK(warmStartup)->Unit(benchmark::kMillisecond)->UseRealTime();
