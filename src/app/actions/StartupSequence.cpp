/*
 * Takes the program from its stored settings to a filled state container. One Config value passes
 * through migration, first-run defaults, secrets and the choice of a profile, and then becomes
 * overrides for the container. The order matters: the lock comes before any write, and undecodable
 * settings are set aside before a save can replace them. A failed migration or profile query ends
 * the start with an error, while a failed save is only logged.
 */
#include "StartupSequence.h"

#include <QDir>

#include <algorithm>
#include <utility>

#include "GlobalState.h"
#include "common/Clock.h"
#include "common/FileExt.h"
#include "common/Utils.h"
#include "database/Database.h"
#include "database/ProfilesDao.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "models/AppState.h"
#include "profile/Migration.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

StartupSequence::StartupSequence(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

// Works on its own copy. The caller uses it after its last save, so the built-in policy entries
// and the emptied fallback reach the container without being written to the stored settings by
// this start.
Config StartupSequence::withStartupDns(Config config, const TextMap &builtinPolicy)
{
    Dns &dns = config.patchClashConfig.dns;
    TextMap policy = dns.nameserverPolicy;
    for (const auto &[key, value] : builtinPolicy)
        policy.insert(key, value);
    dns.nameserverPolicy = std::move(policy);
    dns.fallback = {};
    return config;
}

void StartupSequence::keepCorruptSettingsAside()
{
    // Settings that do not decode are replaced by the defaults below; keep
    // the text so that nothing the user had is lost without a trace.
    const auto text = m_deps.preferences.getString(u"config"_s);
    // Nothing is kept when no text is stored or when the stored text decodes.
    if (!text || m_deps.preferences.getConfigMap())
        return;
    // UTC time down to the millisecond keeps copies from different starts apart and does not jump
    // with the local time zone.
    const QString name = u"config.corrupt-"_s + m_deps.clock.now().toUTC().toString(u"yyyyMMddHHmmsszzz"_s);
    const QString path = QDir(m_deps.preferencesDirectory).filePath(name);
    if (const auto written = FileExt::writePrivate(path, text->toUtf8()); !written) {
        m_deps.global.log(u"could not keep undecodable settings at "_s + path, LogLevel::warning);
        return;
    }
    m_deps.global.log(u"stored settings could not be read; kept them at "_s + path, LogLevel::warning);
}

// Called back by the migration with the converted data. An error returned here leaves the settings
// unsaved; without a database the restore is skipped and the settings are saved directly.
QCoro::Task<tl::expected<Config, QString>> StartupSequence::applyMigrated(MigrationData data)
{
    auto config = data.config();
    if (!config)
        co_return tl::unexpected(config.error());
    // The converted settings are saved only once the records are stored:
    // saved first, they would replace the legacy data that a failed restore
    // still needs at the next start.
    if (Database *database = m_deps.services.database) {
        auto restoring = database->restore(
            data.profiles.get(), data.scripts.get(), data.rules.get(), data.links.get(), data.proxyGroups.get());
        const auto restored = co_await std::move(restoring);
        if (!restored)
            co_return tl::unexpected(restored.error().message);
    }
    auto saving = m_deps.preferences.saveConfig(config->toJson());
    // The records are stored by now, so a failed save does not stop the start: the converted
    // settings are still used for this run.
    if (const bool saved = co_await std::move(saving); !saved)
        m_deps.global.log(u"saving migrated settings failed"_s, LogLevel::warning);
    co_return *config;
}

// The container is set only when the outcome is started, so callers must look at the outcome and
// the error before using it.
QCoro::Task<StartupSequence::Result> StartupSequence::run(int version)
{
    Result result;
    // Before anything is written: a second copy leaves no trace.
    if (m_deps.acquireLock && !m_deps.acquireLock()) {
        result.outcome = Outcome::otherInstance;
        co_return result;
    }
    if (m_deps.provisionCore) {
        auto provisioning = m_deps.provisionCore();
        co_await std::move(provisioning);
    }

    m_deps.global.setPackageInfo(m_deps.packageInfo);

    AppState initial;
    initial.version = version;
    initial.coreStatus = CoreStatus::connecting;
    std::vector<StateOverride> overrides = buildAppStateOverrides(initial);

    // Read once, before migration and the saves below, because the first-run test further down
    // needs to know what was stored at the start.
    const std::optional<Json> configMap = m_deps.preferences.getConfigMap();
    if (!configMap)
        keepCorruptSettingsAside();

    auto migrating = m_deps.migration.migrationIfNeeded(
        configMap, [this](MigrationData data) { return applyMigrated(std::move(data)); });
    auto migrated = co_await std::move(migrating);
    if (!migrated) {
        result.error = migrated.error();
        co_return result;
    }
    Config config = std::move(*migrated);

    // Settings that were stored but did not decode also give no map, so they count as a first run
    // too.
    if (!configMap) {
        result.firstRun = true;
        // A first run starts with TUN as the one wished transport and the system proxy off.
        config.networkProps.systemProxy = false;
        config.patchClashConfig.tun.enable = true;
        auto saving = m_deps.preferences.saveConfig(config.toJson());
        if (const bool saved = co_await std::move(saving); !saved)
            m_deps.global.log(u"saving first-run settings failed"_s, LogLevel::warning);
    }

    if (m_deps.loadSecrets) {
        auto loading = m_deps.loadSecrets(std::move(config));
        config = co_await std::move(loading);
    }
    // Read before the container is made, so that a repaired choice is the
    // container's own starting value.
    std::optional<QList<Profile>> profiles;
    // Without a database profiles stays empty, which skips both the choice below and the filling
    // of the profile list.
    if (Database *database = m_deps.services.database) {
        auto querying = database->profilesDao().query().get();
        auto queried = co_await std::move(querying);
        if (!queried) {
            result.error = queried.error().message;
            co_return result;
        }
        profiles = std::move(*queried);
    }
    // A client stopped between storing the service profile and saving the
    // choice comes back with no profile chosen, and nothing else would ever
    // choose it.
    if (profiles && !config.currentProfileId) {
        // With several matches the first in query order is chosen.
        const auto service = std::find_if(profiles->cbegin(), profiles->cend(), &isMelvoraProfile);
        if (service != profiles->cend()) {
            config.currentProfileId = service->id;
            auto saving = m_deps.preferences.saveConfig(config.toJson());
            if (const bool saved = co_await std::move(saving); !saved)
                m_deps.global.log(u"saving the chosen service profile failed"_s, LogLevel::warning);
            m_deps.global.log(
                u"no profile was chosen; chose the service profile "_s + service->id.toString(), LogLevel::info);
        }
    }

    // Comes after the profile choice, so that the overrides hold the repaired id.
    config = withStartupDns(std::move(config), m_deps.builtinNameserverPolicy);
    for (StateOverride &entry : buildConfigOverrides(config))
        overrides.push_back(std::move(entry));
    result.container = std::make_unique<StateContainer>(m_deps.services, overrides);
    if (profiles)
        result.container->notifier(profilesProvider).setAndReorder(*profiles);

    // The stored locale wins, then the first preferred system locale; "und" is used when there is
    // neither.
    const auto chosen = Utils::getLocaleForString(config.appSettingProps.locale);
    const QList<Locale> system = SystemLocales::preferred();
    AppLocalizations::load(chosen ? *chosen : (system.isEmpty() ? Locale(u"und"_s) : system.first()));

    result.outcome = Outcome::started;
    co_return result;
}
