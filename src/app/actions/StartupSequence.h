#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "GlobalState.h"
#include "models/Config.h"
#include "models/MigrationData.h"
#include "models/OrderedMap.h"
#include "providers/StateServices.h"

class Clock;
class Database;
class Migration;
class Preferences;
class StateContainer;

/// Brings the client from nothing to its state container: the single-instance
/// lock first (a second copy writes nothing), then the core provisioning, the
/// stored settings and their migration, the container and the profiles.
class StartupSequence final
{
public:
    struct Dependencies
    {
        GlobalState &global;
        Preferences &preferences;
        Migration &migration;
        Clock &clock;
        /// Takes the single-instance lock; false when another copy holds it.
        std::function<bool()> acquireLock {};
        /// Copies the core executable into the data directory when needed;
        /// never fails the start-up.
        std::function<QCoro::Task<>()> provisionCore {};
        /// Where an undecodable settings text is kept aside.
        QString preferencesDirectory;
        /// Handed to the state container, which they must outlive; their
        /// database also restores migrated records and gives the profiles.
        const StateServices &services;
        /// Nameserver entries laid over the stored DNS settings at every start.
        TextMap builtinNameserverPolicy;
        /// The application package; set once on the global state.
        PackageInfo packageInfo {};
        /// Fills in the secrets the stored settings keep elsewhere (the
        /// WebDAV password); without it the settings stay as stored.
        std::function<QCoro::Task<Config>(Config)> loadSecrets {};
    };

    enum class Outcome
    {
        started,
        otherInstance,
        failed,
    };

    struct Result
    {
        Outcome outcome = Outcome::failed;
        QString error;
        std::unique_ptr<StateContainer> container;
        bool firstRun = false;
    };

    explicit StartupSequence(Dependencies dependencies);

    /// Runs every step in order; `version` is the operating system's major
    /// version (0 when it could not be read).
    QCoro::Task<Result> run(int version);

    /// The stored DNS settings with the built-in policy laid over them (a
    /// stored key keeps its place) and no fallback servers.
    [[nodiscard]] static Config withStartupDns(Config config, const TextMap &builtinPolicy);

private:
    void keepCorruptSettingsAside();
    QCoro::Task<tl::expected<Config, QString>> applyMigrated(MigrationData data);

    Dependencies m_deps;
};
