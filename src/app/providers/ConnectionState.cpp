/*
 * Each provider here computes its value from others through ref.watch, which also makes it a
 * dependency, so a change upstream runs the lambda again. Most watches pass a selector that cuts a
 * large settings record down to the few fields needed, which keeps unrelated edits from causing a
 * recomputation. Several values build on others defined here, such as the tray record on
 * isStartProvider and the setup state on profileProvider. Only the setup state is asynchronous: it
 * gathers its watched inputs first and then hands plain values to a coroutine that queries the
 * database.
 */
#include "providers/ConnectionState.h"

#include <stdexcept>

#include "database/Database.h"
#include "database/ProxyGroupsDao.h"
#include "database/RulesDao.h"
#include "database/ScriptsDao.h"
#include "models/FieldTable.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "providers/ViewState.h"

namespace
{
    // A field added to ColorSchemeRequest needs an entry here too; the defaulted operator== picks
    // it up by itself, this list does not.
    constexpr auto colorSchemeRequestFields = std::tuple(field(&ColorSchemeRequest::brightness, "brightness"),
        field(&ColorSchemeRequest::color, "color"), field(&ColorSchemeRequest::ignoreConfig, "ignoreConfig"));
}

MELVORA_RECORD_TEXT_AND_HASH(ColorSchemeRequest, colorSchemeRequestFields)

UpdateParams updateParamsFor(const PatchClashConfig &config, RouteMode routeMode)
{
    UpdateParams params;
    params.tun = config.tun.getRealTun(routeMode);
    params.mixedPort = config.mixedPort;
    params.allowLan = config.allowLan;
    params.findProcessMode = config.findProcessMode;
    params.mode = config.mode;
    // The two quietest levels are raised to warning, so silent becomes warning while info passes
    // through unchanged.
    params.logLevel = config.logLevel == LogLevel::error || config.logLevel == LogLevel::silent ? LogLevel::warning
                                                                                                : config.logLevel;
    params.ipv6 = config.ipv6;
    params.tcpConcurrent = config.tcpConcurrent;
    params.externalController = config.externalController;
    // With the controller closed the secret is left at its default, so the configured one is not
    // part of the params.
    if (config.externalController == ExternalControllerStatus::open)
        params.secret = config.secret;
    params.unifiedDelay = config.unifiedDelay;
    return params;
}

namespace
{
    // Having a run time at all means running, even one of zero. Selecting the bool keeps
    // dependents from being recomputed each time the run time advances.
    bool connectionRunning(StateRef &ref)
    {
        return ref.watch(runTimeProvider, [](const std::optional<qint64> &runTime) { return runTime.has_value(); });
    }

    // Turns a failed query into an exception, which the awaiting coroutine carries out as the
    // failure of its task.
    template <class T> QList<T> connectionRows(const DbResult<QList<T>> &rows)
    {
        if (!rows)
            throw std::runtime_error(rows.error().message.toStdString());
        return *rows;
    }

    /// The database part of a setup state; everything else is read before the first wait.
    QCoro::Task<SetupState> connectionSetupState(Database *database, SetupState state, std::optional<ScriptId> scriptId)
    {
        // Without a profile there is nothing to query, so this returns before the database pointer
        // is even looked at.
        if (!state.profileId)
            co_return state;
        if (!database)
            throw std::logic_error("the state container has no database");
        const ProfileId profileId = *state.profileId;
        // Only the rows that the overwrite type uses are loaded; the fields of the other types
        // keep their defaults.
        switch (state.overwriteType) {
        case OverwriteType::standard: {
            auto read = database->rulesDao().queryAddedRules(profileId).get();
            const auto rules = co_await std::move(read);
            state.addedRules = SharedList<Rule>(connectionRows(rules));
            break;
        }
        case OverwriteType::script: {
            // A script overwrite with no script chosen is not an error: the state simply goes out
            // without one.
            if (!scriptId)
                break;
            auto read = database->scriptsDao().get(*scriptId).get();
            const auto script = co_await std::move(read);
            if (!script)
                throw std::runtime_error(script.error().message.toStdString());
            state.script = *script;
            break;
        }
        case OverwriteType::custom: {
            // Rules and groups are read one after the other, and a failure in the rules ends the
            // task before the groups are queried.
            auto readRules = database->rulesDao().queryProfileCustomRules(profileId).get();
            const auto rules = co_await std::move(readRules);
            state.rules = SharedList<Rule>(connectionRows(rules));
            auto readGroups = database->proxyGroupsDao().query(profileId).get();
            const auto groups = co_await std::move(readGroups);
            state.proxyGroups = SharedList<ProxyGroup>(connectionRows(groups));
            break;
        }
        }
        co_return state;
    }
}

// Needs a run time and at least one way of taking traffic: running with both TUN and system proxy
// off gives false. The three values are watched before the && so that short-circuiting cannot skip
// a dependency.
const DerivedProvider<bool> isStartProvider { QStringLiteral("isStartProvider"), [](StateRef &ref) {
                                                 const bool running = connectionRunning(ref);
                                                 const bool realTun = ref.watch(realTunEnableProvider);
                                                 const bool systemProxy = ref.watch(networkSettingProvider,
                                                     [](const NetworkProps &props) { return props.systemProxy; });
                                                 return running && (realTun || systemProxy);
                                             } };

const DerivedProvider<bool> suspendProvider { QStringLiteral("suspendProvider"), [](StateRef &ref) {
                                                 // An unknown SSID never suspends, whatever the
                                                 // exclusion list holds.
                                                 const auto ssid = ref.watch(currentSSIDProvider);
                                                 const SharedTextList excluded = ref.watch(excludeSSIDsProvider);
                                                 return ssid.has_value() && excluded->contains(*ssid);
                                             } };

const DerivedProvider<UpdateParams> updateParamsProvider { QStringLiteral("updateParamsProvider"),
    [](StateRef &ref) {
        // The route mode is watched separately and captured by value, so a change in either the
        // network settings or the core config produces new params. A switch from error to silent
        // alone yields equal params, as both map to warning.
        const RouteMode routeMode
            = ref.watch(networkSettingProvider, [](const NetworkProps &props) { return props.routeMode; });
        return ref.watch(patchClashConfigProvider,
            [routeMode](const PatchClashConfig &config) { return updateParamsFor(config, routeMode); });
    } };

const AsyncDerivedFamily<SetupState, OptionalProfileId> setupStateProvider { QStringLiteral("setupStateProvider"),
    [](StateRef &ref, const OptionalProfileId &profileId) {
        const std::optional<Profile> profile = ref.watch(profileProvider(profileId));
        SetupState state;
        // The id is stored even when no profile matches it. In that case the type below falls back
        // to standard, and the added rules are still queried under this id.
        state.profileId = profileId;
        if (profile && profile->lastUpdateDate)
            state.profileLastUpdateDate = profile->lastUpdateDate->toMSecsSinceEpoch();
        state.overwriteType = profile ? profile->overwriteType : OverwriteType::standard;
        state.dns = ref.watch(patchClashConfigProvider, [](const PatchClashConfig &config) { return config.dns; });
        state.overrideDns = ref.watch(overrideDnsProvider);
        // The coroutine gets the database pointer and finished values instead of ref, so it
        // registers no dependencies after it has been suspended.
        return connectionSetupState(
            ref.services().database, std::move(state), profile ? profile->scriptId : std::nullopt);
    } };

// Picks one profile out of the list by id, so an edit to another profile leaves this value as it
// was.
const DerivedFamily<std::optional<Profile>, OptionalProfileId> profileProvider { QStringLiteral("profileProvider"),
    [](StateRef &ref, const OptionalProfileId &profileId) {
        return ref.watch(profilesProvider, [profileId](const SharedList<Profile> &profiles) {
            return ProfilesExt::getProfile(profiles.get(), profileId);
        });
    } };

const DerivedProvider<std::optional<Profile>> currentProfileProvider { QStringLiteral("currentProfileProvider"),
    [](StateRef &ref) {
        // Two inputs can change the result: another id becoming current, or an edit to the profile
        // that already is.
        const OptionalProfileId profileId = ref.watch(currentProfileIdProvider);
        return ref.watch(profilesProvider, [profileId](const SharedList<Profile> &profiles) {
            return ProfilesExt::getProfile(profiles.get(), profileId);
        });
    } };

const DerivedProvider<ProxyState> proxyStateProvider { QStringLiteral("proxyStateProvider"),
    [](StateRef &ref) {
        const bool suspended = ref.watch(suspendProvider);
        const bool running = connectionRunning(ref);
        const bool realTun = ref.watch(realTunEnableProvider);
        const auto network = ref.watch(networkSettingProvider, [](const NetworkProps &props) {
            return VM2<bool, SharedTextList> { props.systemProxy, props.bypassDomain };
        });
        ProxyState state;
        // Unlike isStartProvider, this also demands that the connection is not suspended. Running
        // with TUN on an excluded SSID gives true there and false here.
        state.isStart = !suspended && running && (realTun || network.a);
        // This is the configured switch, copied even while isStart is false.
        state.systemProxy = network.a;
        state.bassDomain = network.b;
        state.port
            = ref.watch(patchClashConfigProvider, [](const PatchClashConfig &config) { return config.mixedPort; });
        return state;
    } };

const DerivedProvider<TrayState> trayStateProvider { QStringLiteral("trayStateProvider"),
    [](StateRef &ref) {
        TrayState state;
        state.isStart = ref.watch(isStartProvider);
        state.systemProxy
            = ref.watch(networkSettingProvider, [](const NetworkProps &props) { return props.systemProxy; });
        const auto core = ref.watch(patchClashConfigProvider, [](const PatchClashConfig &config) {
            return VM3<Mode, qint64, bool> { config.mode, config.mixedPort, config.tun.enable };
        });
        state.mode = core.a;
        state.port = core.b;
        // The TUN switch as configured, not the realTunEnableProvider value that isStartProvider
        // works with.
        state.tunEnable = core.c;
        // The first and third slots are both bool, so swapping them would still compile; keep
        // their order in step with the assignments below.
        const auto app = ref.watch(appSettingProvider, [](const AppSettingProps &props) {
            return VM3<bool, std::optional<QString>, bool> { props.autoLaunch, props.locale, props.showTrayTitle };
        });
        state.autoLaunch = app.a;
        state.locale = app.b;
        state.showTrayTitle = app.c;
        state.groups = ref.watch(currentGroupsStateProvider).value;
        state.brightness = ref.watch(systemBrightnessProvider);
        state.selectedMap = ref.watch(selectedMapProvider);
        return state;
    } };

const DerivedProvider<TrayTitleState> trayTitleStateProvider { QStringLiteral("trayTitleStateProvider"),
    [](StateRef &ref) {
        TrayTitleState state;
        state.showTrayTitle
            = ref.watch(appSettingProvider, [](const AppSettingProps &props) { return props.showTrayTitle; });
        // Only the newest sample is selected; before the first one arrives a default Traffic
        // stands in, since last() needs a non-empty list.
        state.traffic = ref.watch(trafficsProvider,
            [](const BoundedList<Traffic> &traffics) { return traffics.isEmpty() ? Traffic {} : traffics.last(); });
        return state;
    } };

const DerivedProvider<VM2<bool, bool>> autoSetSystemDnsStateProvider { QStringLiteral("autoSetSystemDnsStateProvider"),
    [](StateRef &ref) {
        const bool running = connectionRunning(ref);
        const bool realTun = ref.watch(realTunEnableProvider);
        const bool autoSet
            = ref.watch(networkSettingProvider, [](const NetworkProps &props) { return props.autoSetSystemDns; });
        // The first flag ignores the system proxy: a connection without TUN gives false here even
        // where isStartProvider gives true.
        return VM2<bool, bool> { running && realTun, autoSet };
    } };

const DerivedProvider<VM3<bool, qint64, bool>> checkIpProvider { QStringLiteral("checkIpProvider"),
    [](StateRef &ref) {
        const bool init = ref.watch(initProvider);
        // The number matters only by changing: a new one makes the tuple differ, and so notifies,
        // even when both flags stay the same.
        const qint64 number = ref.watch(checkIpNumProvider);
        // Reduced to whether the card is present, so rearranging the other dashboard widgets does
        // not trigger anything.
        const bool shown = ref.watch(dashboardStateProvider, [](const DashboardState &state) {
            return state.dashboardWidgets->contains(DashboardWidget::networkDetection);
        });
        return VM3<bool, qint64, bool> { init, number, shown };
    } };

const DerivedProvider<VM3<bool, qint64, ProxiesSortType>> needUpdateGroupsProvider { QStringLiteral(
                                                                                         "needUpdateGroupsProvider"),
    [](StateRef &ref) {
        // Moving between two pages that are not the proxies page leaves this false and so triggers
        // nothing by itself.
        const bool onProxies
            = ref.watch(currentPageLabelProvider, [](PageLabel label) { return label == PageLabel::proxies; });
        const qint64 sortNum = ref.watch(sortNumProvider);
        const ProxiesSortType sortType
            = ref.watch(proxiesStyleSettingProvider, [](const ProxiesStyleProps &props) { return props.sortType; });
        return VM3<bool, qint64, ProxiesSortType> { onProxies, sortNum, sortType };
    } };

const DerivedFamily<HotKeyAction, HotAction> getHotKeyActionProvider { QStringLiteral("getHotKeyActionProvider"),
    [](StateRef &ref, const HotAction &action) {
        // The first entry for the action wins if there are duplicates. An action without an entry
        // gets a default HotKeyAction carrying its name, so callers need not handle a missing one.
        return ref.watch(hotKeyActionsProvider, [action](const SharedList<HotKeyAction> &actions) {
            for (const HotKeyAction &entry : actions)
                if (entry.action == action)
                    return entry;
            HotKeyAction unbound;
            unbound.action = action;
            return unbound;
        });
    } };

const DerivedFamily<material::ColorScheme, ColorSchemeRequest> genColorSchemeProvider { QStringLiteral(
                                                                                            "genColorSchemeProvider"),
    [](StateRef &ref, const ColorSchemeRequest &request) {
        const auto theme = ref.watch(themeSettingProvider, [](const ThemeProps &props) {
            return VM2<std::optional<qint64>, SchemeVariant> { props.primaryColor, props.schemeVariant };
        });
        // Plain values: g++ 12 takes a reset optional here for uninitialised.
        const qint64 primary = theme.a.value_or(unsetPrimaryColor);
        // The seed is chosen in the order requested colour, configured primary, default. With no
        // requested colour and a primary of 0xFF112233 the seed is 0xFF112233, or 0xFF7C5CF6 if
        // ignoreConfig is set. A primary equal to unsetPrimaryColor counts as not configured.
        const qint64 configured = request.ignoreConfig || primary == unsetPrimaryColor ? defaultSeedColor : primary;
        const qint64 seed = request.color.value_or(configured);
        // The cast keeps the low 32 bits, which hold the whole ARGB value. The scheme variant
        // comes from the theme even under ignoreConfig, which affects the colour only.
        return material::generateScheme(static_cast<QRgb>(seed), toMaterial(theme.b),
            request.brightness == Brightness::light ? material::Brightness::light : material::Brightness::dark);
    } };
