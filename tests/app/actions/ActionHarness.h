/*
 * Builds real core and proxies actions on a fake core, a recording user interface, a clock the
 * test moves and a state container with default app state, so tests can drive the actions and read
 * what came out. The parts refer to one another by reference, so the harness must outlive whatever
 * is built on it.
 */
#pragma once

#include <QList>
#include <QStringList>

#include <memory>

#include "ActionFakes.h"
#include "FakeClock.h"
#include "actions/CoreAction.h"
#include "actions/GlobalState.h"
#include "actions/ProxiesAction.h"
#include "actions/SetupAction.h"
#include "common/Debouncer.h"
#include "database/Database.h"
#include "models/AppState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"

/// The actions over one state container, a fake core and a fake clock.
struct ActionHarness
{
    // The database may be null. The container is built in the body and handed to the global state
    // there, so no action may run before the constructor ends.
    explicit ActionHarness(Database *database = nullptr)
        : global(ui,
            [this](const QString &text, LogLevel level) {
                // A warning lands in both lists; route load warnings go to `warnings` alone, as
                // `stage: error`.
                logs.push_back(text);
                if (level == LogLevel::warning)
                    warnings.push_back(text);
            })
        , debouncer(clock)
        , coreAction(global, core, clock)
        , proxies({
              .global = global,
              .core = core,
              .clock = clock,
              .debouncer = debouncer,
              .sessionEpoch = [this] { return epoch; },
              .hasLoadedRoutes =
                  [](const QList<Group> &groups) {
                      for (const Group &group : groups)
                          if (group.name == QStringLiteral("ROUTES"))
                              return true;
                      return false;
                  },
              .routeLoadWarning
              = [this](const QString &stage,
                    const QString &error) { warnings.push_back(stage + QStringLiteral(": ") + error); },
          })
    {
        services.clock = &clock;
        services.database = database;
        const std::vector<StateOverride> overrides = buildAppStateOverrides(AppState {});
        container = std::make_unique<StateContainer>(services, overrides);
        global.setContainer(*container);
        // The settings live while something follows them, as the saving does
        // in the client.
        settingsFollower = container->listen(configProvider, container.get(), [](const Config &) {});
    }

    /// What a SetupAction over these actions needs, with its configuration
    /// and profiles under `dir`; the caller adds the hooks it watches.
    SetupAction::Dependencies setupDependencies(RouteLoadGuard &routeLoad, const QString &dir)
    {
        // Only names the paths: neither the file nor the folder is created here.
        return {
            .global = global,
            .core = core,
            .coreAction = coreAction,
            .proxies = proxies,
            .clock = clock,
            .debouncer = debouncer,
            .routeLoad = routeLoad,
            .configFilePath = dir + QStringLiteral("/config.yaml"),
            .profilesPath = dir + QStringLiteral("/profiles"),
            .defaultUserAgent = QStringLiteral("melvora-test"),
        };
    }

    static Group group(const QString &name)
    {
        Group result;
        result.name = name;
        return result;
    }

    // The order of the members is a rule: they are built from top to bottom, and the later ones
    // take references to the user interface, logs, clock and core above them.
    RecordingUiHost ui;
    QStringList logs;
    QStringList warnings;
    FakeClock clock;
    StateServices services;
    std::unique_ptr<StateContainer> container;
    // Below the container, so it is destroyed, and stops following, first.
    StateSubscription settingsFollower;
    GlobalState global;
    FakeCorePort core;
    Debouncer debouncer;
    CoreAction coreAction;
    ProxiesAction proxies;
    qint64 epoch = 1;
};
