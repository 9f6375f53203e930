/*
 * Starts and ends the proxy session and carries the chosen profile to the core. updateStatus is
 * the switch: starting goes through handleStart, which opens the listener and the one-second tick,
 * and stopping goes through handleStop. applyProfile is the pipeline: setupConfig gathers the
 * stored state, getProfile builds the final configuration, applyStep writes it and has the core
 * load it, and confirmGroups checks the result. The session lives in m_startTime, while
 * m_applyGeneration numbers the applies so that an older one gives up after an await. Smaller
 * changes bypass the pipeline through pushCoreParameters.
 */
#include "SetupAction.h"

#include <QTimer>

#include <chrono>
#include <exception>
#include <set>

#include "CoreAction.h"
#include "CorePort.h"
#include "GlobalState.h"
#include "ProxiesAction.h"
#include "TrafficSampler.h"
#include "UiHost.h"
#include "async/Completer.h"
#include "common/Clock.h"
#include "common/Debouncer.h"
#include "common/FileExt.h"
#include "enum/EnumTraits.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraCustomNodes.h"
#include "models/MakeRealProfileState.h"
#include "profile/OverrideScript.h"
#include "profile/RealProfile.h"
#include "providers/ConnectionState.h"
#include "providers/NetworkDetection.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    /// Lists kept after a profile switch hold this many entries.
    constexpr qsizetype switchedListCapacity = 500;
}

// The callbacks read m_deps and not the moved-from parameter, so m_deps must be declared ahead of
// m_customNodes.
SetupAction::SetupAction(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_customNodes(std::make_unique<MelvoraCustomNodesFile>([path = m_deps.profilesPath] { return path; },
          [global = &m_deps.global](const QString &text) { global->log(text, LogLevel::warning); }))
{
}

SetupAction::~SetupAction() = default;

// --- The session --------------------------------------------------------------

bool SetupAction::isStart() const
{
    // The comparison is strict: a session stamped at this very instant does not count as started
    // yet.
    return m_startTime && *m_startTime < m_deps.clock.now();
}

// handleStop clears these two flags as well; this does it without ending the session.
void SetupAction::resetTunSessionFlags()
{
    m_tunAuthFailedThisSession = false;
    m_tunSkippedThisSession = false;
}

void SetupAction::tryCheckIp()
{
    StateContainer &container = m_deps.global.container();
    const NetworkDetectionState state = container.read(networkDetectionProvider);
    // Bumping the counter asks for a check, so it is left alone while a result exists or a check
    // is under way.
    if (!state.ipInfo && !state.isLoading)
        container.notifier(checkIpNumProvider).add();
}

QCoro::Task<> SetupAction::updateStatus(bool start, bool isInit)
{
    // Stopping awaits handleStop before it clears the traffic figures, so the tick is already gone
    // and cannot fill them again from its timer. An empty run time is what the rest of the program
    // reads as "not connected".
    StateContainer &container = m_deps.global.container();
    if (!start) {
        auto stopping = handleStop();
        co_await std::move(stopping);
        m_deps.core.resetTraffic();
        container.notifier(trafficsProvider).clear();
        container.notifier(totalTrafficProvider).setValue(Traffic {});
        container.notifier(runTimeProvider).setValue(std::nullopt);
        container.notifier(checkIpNumProvider).add();
        co_return;
    }

    if (container.read(patchClashConfigProvider).tun.enable) {
        std::optional<QString> foreign;
        // Asked only while no run time is shown: once connected, a tunnel found here could be the
        // client's own.
        if (!container.read(runTimeProvider) && m_deps.hooks.detectThirdPartyTunnel) {
            auto detecting = m_lifetime.guard(m_deps.hooks.detectThirdPartyTunnel());
            foreign = co_await std::move(detecting);
        }
        if (foreign) {
            m_deps.global.log(u"[TUN-DIAG] third-party tunnel conflict="_s + *foreign, LogLevel::warning);
            const QString name
                = m_deps.hooks.thirdPartyDisplayName ? m_deps.hooks.thirdPartyDisplayName(*foreign) : *foreign;
            const bool vpn = foreign->startsWith(u"vpn:"_s);
            m_deps.global.conflictDialogShownAt = m_deps.clock.now();
            const AppLocalizations l10n = actionTexts();
            // The dialog is not awaited, so updateStatus returns at once and the start is given up
            // whether or not the user has answered.
            auto showing = m_deps.global.ui().showMessage(
                vpn ? l10n.mvOtherVpnBlocksTitle(name) : l10n.mvOtherProxyBlocksTitle(name),
                vpn ? l10n.mvOtherVpnBlocksBody(name) : l10n.mvOtherProxyBlocksBody(name), l10n.mvGotIt(), false);
            QCoro::connect(std::move(showing), &container, [](const std::optional<bool> &) {});
            co_return;
        }
        // Unlike a foreign tunnel, another proxy process does not stop the start. The flag is set
        // only when something was found, so an empty list leaves the question open for the next
        // start, and handleStop does not clear it.
        if (!m_otherProxyNoticeShown && m_deps.hooks.listOtherProxyProcesses) {
            auto listing = m_lifetime.guard(m_deps.hooks.listOtherProxyProcesses());
            const QStringList found = co_await std::move(listing);
            QStringList names;
            // One program may run as several processes; each name is kept once, in the order
            // found.
            for (const QString &name : found)
                if (!names.contains(name))
                    names << name;
            if (!names.isEmpty()) {
                m_otherProxyNoticeShown = true;
                m_deps.global.ui().showNotifier(actionTexts().mvOtherProxyRunningCloseFirst(names.join(u"、"_s)));
                m_deps.global.log(u"[TUN-DIAG] other proxy running: "_s + names.join(u", "_s), LogLevel::warning);
            }
        }
    }

    if (isInit) {
        m_deps.global.startupStatusPending = false;
        // Shows a running session at zero before the configuration is loaded; the failure paths
        // below have to take it back.
        container.notifier(runTimeProvider).setValue(qint64(0));
        const auto key = m_deps.routeLoad.currentKey();
        // Foretells the number applyProfile is about to assign, which holds because a QCoro task
        // runs at once up to its first suspension. With the counter at 4 this start is 5; if
        // another apply makes it 6 during the wait, stillCurrent is false below and the session is
        // kept. Nothing that awaits or applies may come between these two statements.
        const qint64 generation = m_applyGeneration + 1;
        auto applying = applyProfile({ .force = true, .preloadInvoke = [this]() -> QCoro::Task<> {
                                          auto starting = handleStart();
                                          co_await std::move(starting);
                                      } });
        const bool applied = co_await std::move(applying);
        if (applied)
            co_return;
        // A failed start shows no connection; the pipeline reported why. The
        // session the preload began ends with it, or its tick would show
        // "connected" over a core that rejected the configuration or never
        // answered. A start overtaken by a newer apply keeps its session.
        if (m_startTime && stillCurrent(key, generation)) {
            m_deps.global.log(u"start failed: the session ends"_s, LogLevel::warning);
            m_deps.global.startFailureShownAt = m_deps.clock.now();
            auto stopping = updateStatus(false);
            co_await std::move(stopping);
        } else if (!m_startTime) {
            // The preload did not leave a session behind, so the zero set above is withdrawn.
            container.notifier(runTimeProvider).setValue(std::nullopt);
        }
        co_return;
    }

    // A true answer ends the start here: neither handleStart nor a new apply follows.
    auto trying = m_lifetime.guard(m_deps.coreAction.tryStartCore());
    const bool restarted = co_await std::move(trying);
    if (restarted)
        co_return;
    if (!container.read(initProvider))
        co_return;
    auto starting = handleStart();
    const bool started = co_await std::move(starting);
    // The listener is up by now; the configuration follows debounced and forced, so an unchanged
    // hash does not skip it.
    if (started)
        applyProfileDebounce(true);
}

// Opens the session: stamps the start, has the core listen, then starts the tick. False means the
// port could not be opened and failListen has already ended the session and told the user.
QCoro::Task<bool> SetupAction::handleStart()
{
    StateContainer &container = m_deps.global.container();
    // An existing start time is kept, so calling this again in a running session does not set the
    // displayed time back to zero.
    if (!m_startTime)
        m_startTime = m_deps.clock.now();
    updateRunTime();
    updateTraffic();
    // While suspended the listener stays closed, yet the session counts as started and the tick
    // runs.
    if (!container.read(suspendProvider)) {
        auto listening = m_lifetime.guard(m_deps.core.startListener());
        const bool listened = co_await std::move(listening);
        // Without its mixed port the core carries nothing, and traffic sent
        // to the port would reach whoever holds it: no session.
        if (!listened) {
            auto failing = failListen();
            co_await std::move(failing);
            co_return false;
        }
    }
    if (!m_connectedAt)
        m_connectedAt = m_deps.clock.now();
    // Starting the count afresh also brings back the close checks of the first minute in tick().
    m_tickCount = 0;
    m_tunFailCount = 0;
    m_proxyFailCount = 0;
    m_tickTimer = m_deps.clock.repeating(1s, [this] { tick(); });
    if (m_deps.hooks.startKeepalive)
        m_deps.hooks.startKeepalive();
    co_return true;
}

// Tells a lost port from other core errors. Returns true only if it ended the session itself, so
// that a caller can leave out a second message.
QCoro::Task<bool> SetupAction::endSessionIfPortLost()
{
    StateContainer &container = m_deps.global.container();
    if (!m_startTime || container.read(suspendProvider))
        co_return false;
    // Starting a running listener is harmless; false means the port is not the core's.
    auto listening = m_lifetime.guard(m_deps.core.startListener());
    const bool listened = co_await std::move(listening);
    // The user may have stopped the session during the wait; then a closed listener is no failure
    // and there is nothing left to end.
    if (listened || !m_startTime)
        co_return false;
    auto failing = failListen();
    co_await std::move(failing);
    co_return true;
}

// Ends a session whose port could not be opened, and names the cause in the log and in a dialog
// that is not awaited.
QCoro::Task<> SetupAction::failListen()
{
    StateContainer &container = m_deps.global.container();
    const int port = container.read(patchClashConfigProvider).mixedPort;
    // Without a probe the port is taken to be held, which selects the "port in use" wording.
    bool held = true;
    if (m_deps.hooks.portAccepts) {
        auto probing = m_lifetime.guard(m_deps.hooks.portAccepts(port));
        held = co_await std::move(probing);
    }
    m_deps.global.log(u"start failed: the core could not listen on mixed port "_s + QString::number(port)
            + (held ? u" (held by another program)"_s : QString()),
        LogLevel::warning);
    auto stopping = updateStatus(false);
    co_await std::move(stopping);
    m_deps.global.startFailureShownAt = m_deps.clock.now();
    const AppLocalizations l10n = actionTexts();
    auto showing = m_deps.global.ui().showMessage(
        QString(), held ? l10n.mvMixedPortInUse(port) : l10n.mvCoreFailedToBindPort(), l10n.mvGotIt(), false);
    QCoro::connect(std::move(showing), &container, [](const std::optional<bool> &) {});
}

// Runs once a second during a session. Behind a hidden window it does its work only at counts
// divisible by five: 0 passes, 1 to 4 return early, 5 passes. Skipped ticks are counted too, or
// the remainder would stay put and the work would not resume.
void SetupAction::tick()
{
    const bool hidden = m_deps.hooks.windowHidden && m_deps.hooks.windowHidden();
    if (hidden && m_tickCount % 5 != 0) {
        ++m_tickCount;
        return;
    }
    updateRunTime();
    updateTraffic();
    ++m_tickCount;
    // With the window visible the connection checks come at counts 3, 6, 9 and so on up to 60,
    // then at 90, 120 and further multiples of 30.
    const int interval = m_tickCount <= 60 ? 3 : 30;
    if (m_tickCount % interval == 0) {
        if (m_deps.hooks.verifyTunConnected)
            m_deps.hooks.verifyTunConnected();
        if (m_deps.hooks.verifySystemProxyConnected)
            m_deps.hooks.verifySystemProxyConnected();
    }
}

void SetupAction::updateRunTime()
{
    auto &runTime = m_deps.global.container().notifier(runTimeProvider);
    // Derived from the start time and not summed up tick by tick, so skipped or late ticks cost no
    // time.
    if (m_startTime)
        runTime.setValue(m_startTime->msecsTo(m_deps.clock.now()));
    else
        runTime.setValue(std::nullopt);
}

void SetupAction::updateTraffic()
{
    // A hook replaces the sampling altogether; otherwise the sample runs on its own and the tick
    // does not wait for it.
    if (m_deps.hooks.updateTraffic) {
        m_deps.hooks.updateTraffic();
        return;
    }
    StateContainer &container = m_deps.global.container();
    QCoro::connect(TrafficSampler::sample(container, m_deps.core), &container, [] {});
}

// Clears the session's state before the first await. The order matters: with the timer gone and
// m_startTime empty, code that runs while the listener closes already sees a stopped session, as
// endSessionIfPortLost does when it looks again after its wait.
QCoro::Task<> SetupAction::handleStop()
{
    m_startTime.reset();
    m_connectedAt.reset();
    m_tickTimer.reset();
    if (m_deps.hooks.stopKeepalive)
        m_deps.hooks.stopKeepalive();
    m_tunFailCount = 0;
    m_proxyFailCount = 0;
    m_tunTakeoverHandled = false;
    m_fallbackEnabledSystemProxy = false;
    m_tunRecoveryDone = false;
    m_tunCheckRunning = false;
    m_tunSkippedThisSession = false;
    m_tunAuthFailedThisSession = false;
    auto stopping = m_lifetime.guard(m_deps.core.stopListener());
    co_await std::move(stopping);
}

// Runs the start-up step while it is still pending. With autoRun, or a session already begun, it
// connects; otherwise it loads the configuration without a preload, so no session begins.
QCoro::Task<> SetupAction::initStatus()
{
    if (!m_deps.global.startupStatusPending) {
        m_deps.global.log(u"init status cancel"_s, LogLevel::info);
        co_return;
    }
    m_deps.global.log(u"init status"_s, LogLevel::info);
    if (isStart() || m_deps.global.container().read(appSettingProvider).autoRun) {
        auto starting = updateStatus(true, true);
        co_await std::move(starting);
    } else {
        auto applying = applyProfile({ .force = true });
        co_await std::move(applying);
    }
}

// --- Applying a profile -------------------------------------------------------

bool SetupAction::stillCurrent(const std::optional<RouteLoadKey> &key, qint64 generation) const
{
    // An apply without a key depends on the generation alone. With a key, a sign-out or a profile
    // switch also makes it stale, even if no newer apply has begun.
    return generation == m_applyGeneration && (!key || m_deps.routeLoad.isCurrent(*key));
}

// Logs the failed step, then leaves it to the route-load guard whether the user hears of it.
QCoro::Task<> SetupAction::report(std::optional<RouteLoadKey> key, QString step, QString message)
{
    m_deps.global.log(u"setup failed at "_s + step + u": "_s + message, LogLevel::warning);
    auto reporting = m_lifetime.guard(m_deps.routeLoad.reportFailure(key, std::move(step), std::move(message)));
    co_await std::move(reporting);
}

// Numbers the apply, runs it, and makes sure a preload is not lost when a newer apply overtakes
// it. Taking the number is what makes earlier applies stale, so even an apply that later fails has
// stopped them.
QCoro::Task<bool> SetupAction::applyProfile(ApplyOptions options)
{
    const qint64 generation = ++m_applyGeneration;
    const auto key = m_deps.routeLoad.currentKey();
    auto preload = options.preloadInvoke;
    // Shared between the wrapper and this coroutine. The flag is set before the preload begins, so
    // a preload that is still running, or that failed, is not started a second time below.
    auto running = std::make_shared<bool>(false);
    if (preload)
        options.preloadInvoke = [preload, running]() -> QCoro::Task<> {
            *running = true;
            auto invoking = preload();
            co_await std::move(invoking);
        };
    auto setting = setupConfig(std::move(options), key, generation);
    const bool applied = co_await std::move(setting);
    // A start overtaken by a newer apply still starts its session: the newer
    // pipeline loads the configuration.
    if (!applied && preload && !*running && generation != m_applyGeneration) {
        auto invoking = m_lifetime.guard(preload());
        co_await std::move(invoking);
    }
    co_return applied;
}

// Gathers bursts of changes into one apply. It is silent, which means setupConfig passes no
// loading tag.
void SetupAction::applyProfileDebounce(bool force)
{
    m_deps.debouncer.call(&m_deps.global.container(), FunctionTag::applyProfile, [this, force] {
        QCoro::connect(applyProfile({ .force = force, .silence = true }), &m_deps.global.container(), [](bool) {});
    });
}

void SetupAction::autoApplyProfile()
{
    StateContainer &container = m_deps.global.container();
    // Puts the apply off to the next turn of the event loop, so the caller's own changes are
    // finished first. It is not forced: an unchanged configuration may be skipped.
    QTimer::singleShot(
        0, &container, [this, &container] { QCoro::connect(applyProfile({}), &container, [](bool) {}); });
}

void SetupAction::reapplyRulesSoon()
{
    StateContainer &container = m_deps.global.container();
    // Drops the cached setup state at once, so that the later apply reads the changed rules and
    // not the old ones.
    container.invalidate(setupStateProvider(container.read(currentProfileIdProvider)));
    applyProfileDebounce(true);
}

// Applies the profile from scratch and empties what belonged to the former one: delays, logs and
// requests. Does nothing before the program is initialised.
void SetupAction::fullSetup()
{
    StateContainer &container = m_deps.global.container();
    if (!container.read(initProvider))
        return;
    container.notifier(delayDataSourceProvider).setValue({});
    QCoro::connect(applyProfile({ .force = true }), &container, [](bool) {});
    container.notifier(logsProvider).setValue(BoundedList<Log>(switchedListCapacity));
    container.notifier(requestsProvider).setValue(BoundedList<TrackerInfo>(switchedListCapacity));
}

// Turns the provider's state into one awaited answer. It listens until a value or an error
// arrives, then closes the subscription; loading states are passed over.
QCoro::Task<tl::expected<SetupState, QString>> SetupAction::readSetupState(std::optional<ProfileId> profileId)
{
    StateContainer &container = m_deps.global.container();
    Completer<AsyncValue<SetupState>> outcome;
    auto subscription = container.listen(
        setupStateProvider(profileId), &container,
        [&container, outcome](const AsyncValue<SetupState> &value) {
            if (!value.isLoading())
                QTimer::singleShot(0, &container, [outcome, value]() mutable { outcome.complete(value); });
        },
        StateListen::fireImmediately);
    auto waiting = m_lifetime.guard(outcome.task());
    const AsyncValue<SetupState> result = co_await std::move(waiting);
    subscription.close();
    if (result.hasError()) {
        QString text = u"setup state failed"_s;
        // The error is kept as an exception pointer, and rethrowing is the way to reach its text.
        // Something not derived from std::exception keeps the general wording.
        try {
            std::rethrow_exception(result.errorPointer());
        } catch (const std::exception &error) {
            text = QString::fromUtf8(error.what());
        } catch (...) {
        }
        co_return tl::unexpected(text);
    }
    co_return *result.value();
}

// Runs one apply from the profile file to the confirmed groups. After its waits it asks
// stillCurrent and returns false without a report if overtaken; real failures go through report().
// True also covers a configuration that was already applied and is left alone.
QCoro::Task<bool> SetupAction::setupConfig(ApplyOptions options, std::optional<RouteLoadKey> key, qint64 generation)
{
    StateContainer &container = m_deps.global.container();
    std::optional<Profile> profile = container.read(currentProfileProvider);
    if (profile && m_deps.hooks.checkProfileFile) {
        auto checking = m_lifetime.guard(m_deps.hooks.checkProfileFile(*profile));
        const auto checked = co_await std::move(checking);
        if (!checked) {
            auto reporting = report(key, u"prepare config"_s, checked.error());
            co_await std::move(reporting);
            co_return false;
        }
        if (!stillCurrent(key, generation))
            co_return false;
        // The check may hand back a changed profile; it is stored and used from here on in place
        // of the one read above.
        if (*checked) {
            container.notifier(profilesProvider).put(**checked);
            profile = **checked;
        }
    } else if (!stillCurrent(key, generation)) {
        co_return false;
    }
    m_deps.global.log(u"setup ===> "_s + (profile ? profile->id.toString() : u"null"_s), LogLevel::info);

    const bool wantedTun = container.read(patchClashConfigProvider).tun.enable;
    if (!profile && !m_startTime) {
        // No profile and no session (or one that is ending): nothing to carry,
        // so nothing to authorise. This apply follows a sign-out or the last
        // profile's removal; a TUN prompt here would greet a user who has just left.
        container.notifier(realTunEnableProvider).setValue(false);
    } else if (m_deps.hooks.requestAdmin) {
        auto asking = m_lifetime.guard(m_deps.hooks.requestAdmin(wantedTun, true));
        const Result<bool> admin = co_await std::move(asking);
        if (admin.type == ResultType::error) {
            auto reporting = report(key, u"request admin"_s,
                admin.message.isEmpty() ? u"authorization triggered a core restart"_s : admin.message);
            co_await std::move(reporting);
            co_return false;
        }
    } else {
        container.notifier(realTunEnableProvider).setValue(wantedTun);
    }
    if (!stillCurrent(key, generation))
        co_return false;

    // The value granted can differ from the one wanted, so it is read back after the request. Only
    // the copy below is changed; the user's setting stays as it was.
    const bool realTun = container.read(realTunEnableProvider);
    m_deps.global.log(u"[TUN-DIAG] _setupConfig 期望TUN="_s + (wantedTun ? u"true"_s : u"false"_s)
            + u" 实际realTunEnable="_s + (realTun ? u"true"_s : u"false"_s),
        LogLevel::info);
    PatchClashConfig effective = container.read(patchClashConfigProvider);
    effective.tun.enable = realTun;

    auto reading = readSetupState(profile ? std::optional<ProfileId>(profile->id) : std::nullopt);
    const auto state = co_await std::move(reading);
    if (!state) {
        auto reporting = report(key, u"prepare config"_s, state.error());
        co_await std::move(reporting);
        co_return false;
    }
    if (!stillCurrent(key, generation))
        co_return false;

    auto building = getProfile(effective, *state);
    const auto built = co_await std::move(building);
    if (!built) {
        auto reporting = report(key, u"prepare config"_s, built.error());
        co_await std::move(reporting);
        co_return false;
    }
    const FinalConfig config = *built;

    // Same hash and no force: the core is left alone, unless a service profile shows no loaded
    // routes, in which case it is applied again. The return also passes over the preload, which is
    // why a start from updateStatus sets force.
    if (config.md5 == m_deps.global.lastAppliedConfigHash && !options.force) {
        if (!key || m_deps.routeLoad.hasLoadedRoutes())
            co_return true;
    }

    // applyStep writes its reason here through a reference, so this frame has to last until the
    // step is done; keep the await below in this function. An empty value after a false answer
    // means the configuration was taken but the groups were not confirmed.
    std::optional<QString> failure;
    const bool silence = options.silence;
    std::function<QCoro::Task<tl::expected<bool, QString>>()> step
        = [this, config, options, key, generation, &failure]() -> QCoro::Task<tl::expected<bool, QString>> {
        auto applying = applyStep(config, options, key, generation, failure);
        const bool applied = co_await std::move(applying);
        co_return applied;
    };
    auto loading = m_lifetime.guard(m_deps.global.loadingRun<bool>(
        step, silence ? std::nullopt : std::optional<LoadingTag>(LoadingTag::proxies), true));
    const std::optional<bool> answer = co_await std::move(loading);
    if (answer != true) {
        // A pipeline that stopped because it was overtaken reports nothing.
        if (stillCurrent(key, generation)) {
            auto reporting = report(key, failure ? u"apply config"_s : u"confirm groups"_s,
                failure.value_or(u"core did not confirm usable routes"_s));
            co_await std::move(reporting);
            // Only a core error can point to a lost port; unconfirmed groups leave the session
            // running.
            if (failure) {
                auto checking = endSessionIfPortLost();
                co_await std::move(checking);
            }
        }
        co_return false;
    }
    co_return true;
}

// Writes the configuration, has the core load it and confirms the groups. Expected stops return
// plain false; a real error also fills failure, and setupConfig words its report by that.
QCoro::Task<bool> SetupAction::applyStep(const FinalConfig &config, const ApplyOptions &options,
    std::optional<RouteLoadKey> key, qint64 generation, std::optional<QString> &failure)
{
    StateContainer &container = m_deps.global.container();
    // Asked before writing, since an overtaken apply would otherwise replace the newer one's file.
    if (!stillCurrent(key, generation))
        co_return false;
    // Written beside the target and renamed over it, never half written.
    if (const auto written = FileExt::safeWriteAsBytes(m_deps.configFilePath, config.yaml); !written) {
        failure = u"could not write "_s + m_deps.configFilePath;
        co_return false;
    }
    if (!stillCurrent(key, generation))
        co_return false;
    const SetupParams params {
        .selectedMap = container.read(selectedMapProvider).get(),
        .testUrl = container.read(appSettingProvider).testUrl,
    };
    // The preload travels with the request. The wrapper from applyProfile records whether it was
    // begun, and that decides if applyProfile still has to run it.
    auto loading = m_lifetime.guard(m_deps.core.setupConfig(params, options.preloadInvoke));
    const std::optional<QString> answer = co_await std::move(loading);
    if (!stillCurrent(key, generation))
        co_return false;
    // No answer is no success: the core may not have loaded anything.
    if (!answer) {
        failure = u"the core did not answer"_s;
        co_return false;
    }
    // An empty answer is success. Without a key, a text ending in "is empty" passes too, as with
    // no profile the written configuration is empty; with a key the same text is a failure.
    if (!answer->isEmpty() && !(!key && answer->endsWith(u"is empty"_s))) {
        failure = *answer;
        co_return false;
    }
    // Remembered as soon as the core accepts, before the groups are confirmed. Should that fail, a
    // later unforced apply of the same configuration still goes through if the service profile has
    // no loaded routes.
    m_deps.global.lastAppliedConfigHash = config.md5;
    container.notifier(checkIpNumProvider).add();
    auto confirming = confirmGroups(key);
    const bool confirmed = co_await std::move(confirming);
    co_return confirmed;
}

// Refreshes the groups after a load. With a key the refresh must answer true, or the apply counts
// as failed; without one its outcome is ignored.
QCoro::Task<bool> SetupAction::confirmGroups(std::optional<RouteLoadKey> key)
{
    auto refreshing = m_lifetime.guard(m_deps.proxies.refreshGroups(key.has_value()));
    const std::optional<bool> refreshed = co_await std::move(refreshing);
    if (key && refreshed != true)
        co_return false;
    // The refresh took time, so the load is recorded only if its key still holds; a record for a
    // past key would vouch for the wrong session.
    if (key && m_deps.routeLoad.isCurrent(*key))
        m_deps.routeLoad.loaded(*key);
    if (m_deps.hooks.syncProviders)
        m_deps.hooks.syncProviders();
    if (m_deps.hooks.repairGlobalBinding) {
        auto repairing = m_lifetime.guard(m_deps.hooks.repairGlobalBinding());
        co_await std::move(repairing);
    }
    co_return true;
}

// Builds the final configuration from the core's raw one: first the override script, then the
// developer's custom nodes, then the user's settings and rules. Nothing is written here, so
// getProfileWithId can use it for display. Without a profile the result is an empty configuration
// and not an error.
QCoro::Task<tl::expected<FinalConfig, QString>> SetupAction::getProfile(PatchClashConfig settings, SetupState state)
{
    if (!state.profileId)
        co_return FinalConfig {};
    StateContainer &container = m_deps.global.container();
    const NetworkProps network = container.read(networkSettingProvider);
    auto reading = m_lifetime.guard(m_deps.core.getConfig(*state.profileId));
    auto raw = co_await std::move(reading);
    if (!raw)
        co_return tl::unexpected(raw.error());
    Json rawConfig = std::move(*raw);

    MakeRealProfileState input;
    QString script;
    // The three kinds exclude one another: the fields of the kinds not chosen stay empty in the
    // input.
    switch (state.overwriteType) {
    case OverwriteType::script:
        if (state.script && m_deps.hooks.scriptText) {
            auto loadingScript = m_lifetime.guard(m_deps.hooks.scriptText(*state.script));
            const auto text = co_await std::move(loadingScript);
            if (!text)
                co_return tl::unexpected(text.error());
            script = text->value_or(QString());
        }
        break;
    case OverwriteType::standard:
        input.addedRules = state.addedRules;
        break;
    case OverwriteType::custom:
        input.proxyGroups = state.proxyGroups;
        input.rules = state.rules;
        break;
    }
    settings.tun = settings.tun.getRealTun(network.routeMode);
    // A missing or empty script leaves the raw configuration as it is.
    if (!script.isEmpty()) {
        auto evaluating = m_lifetime.guard(OverrideScript::handleEvaluate(script, std::move(rawConfig)));
        auto evaluated = co_await std::move(evaluating);
        if (!evaluated)
            co_return tl::unexpected(evaluated.error());
        rawConfig = std::move(*evaluated);
    }
    // Comes after the script, so the script does not see the injected nodes.
    if (container.read(appSettingProvider).developerMode) {
        auto loadingNodes = m_lifetime.guard(m_customNodes->load());
        const MelvoraNodes nodes = co_await std::move(loadingNodes);
        auto injected = injectMelvoraCustomNodes(std::move(rawConfig), nodes);
        if (!injected)
            co_return tl::unexpected(u"custom nodes: "_s + injected.error());
        rawConfig = std::move(*injected);
    }
    input.profilesPath = m_deps.profilesPath;
    input.profileId = *state.profileId;
    input.rawConfig = Shared<Json>(std::move(rawConfig));
    input.realPatchConfig = std::move(settings);
    input.overrideDns = container.read(overrideDnsProvider);
    input.appendSystemDns = network.appendSystemDns;
    input.defaultUA = m_deps.defaultUserAgent;
    auto making = m_lifetime.guard(RealProfile::makeRealProfileTask(std::move(input)));
    auto made = co_await std::move(making);
    if (!made)
        co_return tl::unexpected(made.error());
    co_return FinalConfig { made->a, made->b };
}

// Returns the finished configuration as text, or an empty string after showing the error. It
// passes the stored settings, so TUN appears as the user set it and not as it was granted.
QCoro::Task<QString> SetupAction::getProfileWithId(ProfileId profileId)
{
    StateContainer &container = m_deps.global.container();
    auto reading = readSetupState(profileId);
    const auto state = co_await std::move(reading);
    QString error;
    if (state) {
        auto building = getProfile(container.read(patchClashConfigProvider), *state);
        const auto built = co_await std::move(building);
        if (built)
            co_return QString::fromUtf8(built->yaml);
        error = built.error();
    } else {
        error = state.error();
    }
    m_deps.global.ui().showNotifier(error);
    co_return QString();
}

void SetupAction::updateConfigDebounce()
{
    StateContainer &container = m_deps.global.container();
    m_deps.debouncer.call(&container, FunctionTag::updateConfig,
        [this, &container] { QCoro::connect(updateConfigNow(), &container, [] {}); });
}

QCoro::Task<> SetupAction::updateConfigNow()
{
    std::function<QCoro::Task<tl::expected<bool, QString>>()> pushing = [this] { return pushCoreParameters(); };
    auto running = m_lifetime.guard(m_deps.global.safeRun<bool>(std::move(pushing)));
    co_await std::move(running);
}

// Sends the changed parameters to the running core without reloading the profile. An error text
// goes back as unexpected; plain false stops without one.
QCoro::Task<tl::expected<bool, QString>> SetupAction::pushCoreParameters()
{
    StateContainer &container = m_deps.global.container();
    UpdateParams params = container.read(updateParamsProvider);
    if (m_deps.hooks.requestAdmin) {
        auto asking = m_lifetime.guard(m_deps.hooks.requestAdmin(params.tun.enable, false));
        const Result<bool> admin = co_await std::move(asking);
        if (admin.type == ResultType::error)
            co_return false;
    } else {
        container.notifier(realTunEnableProvider).setValue(params.tun.enable);
    }
    // As in setupConfig, the core is told the granted TUN state and not the wanted one.
    params.tun.enable = container.read(realTunEnableProvider);
    auto sending = m_lifetime.guard(m_deps.core.updateConfig(params));
    const std::optional<QString> answer = co_await std::move(sending);
    // A silent core has not taken the parameters.
    if (!answer)
        co_return tl::unexpected(u"the core did not answer"_s);
    if (!answer->isEmpty()) {
        auto checking = endSessionIfPortLost();
        const bool ended = co_await std::move(checking);
        if (ended)
            co_return false; // said already, naming the port
        co_return tl::unexpected(*answer);
    }
    // Reached only once the core has accepted the parameters, so a failed push leaves the earlier
    // mode in place for the next one. It is cleared before the wait, so that a change made
    // meanwhile is not wiped out. If the mode is back at its earlier value by now, the connections
    // are kept.
    if (modeBeforeChange) {
        const Mode before = *modeBeforeChange;
        modeBeforeChange.reset();
        if (before != params.mode) {
            // Open connections were routed under the old mode; dropping them after the change lets
            // new ones follow the new mode.
            auto dropping
                = m_lifetime.guard(dropConnections(m_deps.core, container.read(appSettingProvider).closeConnections));
            co_await std::move(dropping);
            m_deps.global.log(u"[MODE-DIAG] mode "_s + enumText(before) + u" -> "_s + enumText(params.mode)
                    + u", connections reset"_s,
                LogLevel::info);
        }
    }
    co_return true;
}
