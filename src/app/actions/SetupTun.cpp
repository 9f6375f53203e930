// The setup action's TUN decisions, its fallback to the system proxy and the
// checks that traffic really flows through the chosen transport.

#include "SetupAction.h"

#include <chrono>

#include "CoreAction.h"
#include "GlobalState.h"
#include "TunPlatform.h"
#include "UiHost.h"
#include "common/Clock.h"
#include "l10n/AppLocalizations.h"
#include "l10n/L10nJoin.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Puts flags and check results into the log lines as text.
    QString tunFlag(bool value)
    {
        return value ? u"true"_s : u"false"_s;
    }

    // Both limits count failures in a row, since a passing check sets its counter back to zero.
    // With 5, four failed TUN checks change nothing and the fifth acts.
    constexpr int tunFailLimit = 5;
    constexpr int systemProxyFailLimit = 3;
    // Measured from m_connectedAt: at an age of 19 s the TUN check is still put off, at 20 s it
    // runs.
    constexpr qint64 routeCheckGraceSeconds = 20;
}

// Keeps a plain pointer, so the platform must outlive the requests and checks made through this
// action.
void SetupAction::setTunPlatform(TunPlatform &platform, std::function<void()> updateConfigDebounce)
{
    m_tunPlatform = &platform;
    m_updateConfigDebounce = std::move(updateConfigDebounce);
}

// Changes the setting and nothing else. The callers below update m_fallbackEnabledSystemProxy
// first, which records whether the fallback turned the proxy on.
void SetupAction::setSystemProxy(bool on)
{
    m_deps.global.container().notifier(networkSettingProvider).update([on](NetworkProps props) {
        props.systemProxy = on;
        return props;
    });
}

// Each success answer leaves realTunEnable equal to the returned value. The session flags are
// tested first, then a foreign tunnel, and last the authorisation, which may restart the core.
QCoro::Task<Result<bool>> SetupAction::requestAdmin(bool enableTun, bool automatic)
{
    StateContainer &container = m_deps.global.container();
    const auto keepTunOff = [&container] {
        container.notifier(realTunEnableProvider).setValue(false);
        return Result<bool>::success(false);
    };
    m_deps.global.log(u"[TUN-DIAG] _requestAdmin enableTun="_s + tunFlag(enableTun) + u" realTunEnable="_s
            + tunFlag(container.read(realTunEnableProvider)) + u" auto="_s + tunFlag(automatic)
            + u" failedThisSession="_s + tunFlag(m_tunAuthFailedThisSession),
        LogLevel::info);
    // After a failed authorisation automatic requests end here without asking again; a request
    // with automatic false goes on to the checks below.
    if (automatic && m_tunAuthFailedThisSession)
        co_return keepTunOff();
    if (enableTun) {
        // Without a run time there is no session for TUN to serve, and a skipped session stays
        // skipped until the flag is cleared. The answer is success(false), not an error, so the
        // caller can go on without TUN.
        if (!container.read(runTimeProvider) || m_tunSkippedThisSession)
            co_return keepTunOff();
        if (!container.read(isStartProvider) && m_tunPlatform) {
            auto detecting = m_lifetime.guard(m_tunPlatform->detectThirdPartyTunnel());
            const std::optional<QString> owner = co_await std::move(detecting);
            if (owner) {
                // Later requests now stop at the check above, so they neither look for the tunnel
                // nor show the message again.
                m_tunSkippedThisSession = true;
                container.notifier(realTunEnableProvider).setValue(false);
                ensureFallbackTransport(
                    actionTexts().mvOtherProxyRunningSkipTun(m_tunPlatform->thirdPartyDisplayName(*owner)), true);
                co_return Result<bool>::success(false);
            }
        }
    }
    // Only a change from off to on asks for authorisation; with realTunEnable already true the
    // request drops through to the shared ending.
    if (enableTun && !container.read(realTunEnableProvider) && m_tunPlatform) {
        auto authorizing = m_lifetime.guard(m_tunPlatform->authorizeCore());
        const AuthorizeCode code = co_await std::move(authorizing);
        m_deps.global.log(u"[TUN-DIAG] _requestAdmin authorizeCore code="_s + enumName(code), LogLevel::info);
        switch (code) {
        case AuthorizeCode::none:
            m_tunAuthFailedThisSession = false;
            break;
        case AuthorizeCode::success: {
            m_tunAuthFailedThisSession = false;
            // Must come before the restart: the profile applied again has to find TUN already on,
            // or it would ask for authorisation once more.
            container.notifier(realTunEnableProvider).setValue(true);
            // The restart reloads the core with its new rights and applies
            // the profile again; the caller's pipeline stops here.
            auto restarting = m_lifetime.guard(m_deps.coreAction.restartCore(false));
            co_await std::move(restarting);
            co_return Result<bool>::error(QString());
        }
        case AuthorizeCode::error:
            // The first flag turns away automatic requests, the second turns away requests to
            // enable TUN. offerTunReauthorize clears both when the user agrees.
            m_tunAuthFailedThisSession = true;
            m_tunSkippedThisSession = true;
            container.notifier(realTunEnableProvider).setValue(false);
            ensureFallbackTransport(actionTexts().mvTunNotAuthorized(), false);
            // Not awaited, so the caller goes on without TUN while the question is still open.
            QCoro::connect(offerTunReauthorize(), &container, [] {});
            co_return Result<bool>::success(false);
        }
    }
    // Reached when TUN is to go off, is already on, was authorised without a restart, or has no
    // platform to ask.
    container.notifier(realTunEnableProvider).setValue(enableTun);
    co_return Result<bool>::success(enableTun);
}

QCoro::Task<> SetupAction::offerTunReauthorize()
{
    const AppLocalizations l10n = actionTexts();
    auto asking = m_lifetime.guard(m_deps.global.ui().showMessage(l10n.mvTunAuthFailedTitle(),
        l10nJoin({ l10n.mvTunNotAuthorized(), l10n.mvReopenTunAfterPermission() }), l10n.mvReauthorizeTun(), true));
    const std::optional<bool> answer = co_await std::move(asking);
    // An empty answer also differs from true, so it counts as a no.
    if (answer != true)
        co_return;
    // Both flags go before the restart; left set, they would make requestAdmin turn TUN down
    // again.
    m_tunAuthFailedThisSession = false;
    m_tunSkippedThisSession = false;
    auto restarting = m_lifetime.guard(m_deps.coreAction.restartCore(false));
    co_await std::move(restarting);
}

void SetupAction::ensureFallbackTransport(const QString &reason, bool persistent)
{
    StateContainer &container = m_deps.global.container();
    const AppLocalizations l10n = actionTexts();
    QString text;
    if (container.read(networkSettingProvider).systemProxy) {
        text = l10n.mvKeptSystemProxyCarrying(reason);
    } else {
        // Marks the proxy as the fallback's own, so that verifyDesktopTunConnected may turn it off
        // once TUN works. A proxy that was already on is not marked here.
        m_fallbackEnabledSystemProxy = true;
        setSystemProxy(true);
        m_deps.global.log(
            u"[TUN-DIAG] fallback: enabled system proxy after TUN failure ("_s + reason + u")"_s, LogLevel::warning);
        text = l10nJoin({ l10n.mvTempEnabledSystemProxy(reason), l10n.mvCompatModeOnlyProxyAware(),
            l10n.mvReopenTunAfterPermission() });
    }
    if (persistent) {
        auto showing = m_deps.global.ui().showMessage(QString(), text, l10n.mvGotIt(), false);
        QCoro::connect(std::move(showing), &container, [](const std::optional<bool> &) {});
    } else {
        m_deps.global.ui().showNotifier(text);
    }
}

// Runs one transport check per call and escalates in two stages. Five failures in a row restart
// the core once with TUN still wanted; with m_tunRecoveryDone set, five more give TUN up and leave
// the traffic to the system proxy. The counter is cleared at each stage, so the second one needs
// five fresh failures.
QCoro::Task<> SetupAction::verifyDesktopTunConnected()
{
    StateContainer &container = m_deps.global.container();
    if (!m_startTime || !container.read(realTunEnableProvider) || m_tunCheckRunning || !m_connectedAt || !m_tunPlatform)
        co_return;
    const qint64 age = m_connectedAt->secsTo(m_deps.clock.now());
    if (age < routeCheckGraceSeconds) {
        m_deps.global.log(
            u"[TUN-DIAG] desktop transport startup grace age="_s + QString::number(age) + u"s"_s, LogLevel::info);
        co_return;
    }
    m_tunCheckRunning = true;
    auto verifying = m_lifetime.guard(m_tunPlatform->verifyTunTransport());
    const bool ok = co_await std::move(verifying);
    const bool userWantsProxy = m_tunPlatform->userWantsSystemProxy();
    // Cleared ahead of the returns below; left set, it would block the checks that follow.
    m_tunCheckRunning = false;
    // The session may have ended or TUN gone off during the wait; the answer is then dropped and
    // not counted.
    if (!m_startTime || !container.read(realTunEnableProvider))
        co_return;
    // Each failure is logged, but a success only when it differs from the last answer. The first
    // success counts as a change, since nothing is stored yet.
    if (!ok || m_lastTunCheckOk != ok)
        m_deps.global.log(u"[TUN-DIAG] desktop transport ok="_s + tunFlag(ok), ok ? LogLevel::info : LogLevel::warning);
    m_lastTunCheckOk = ok;
    if (ok) {
        // A proxy the fallback turned on goes off whatever the user's wish; one the user does not
        // want goes off at the first confirmed takeover. One turned on through
        // setSystemProxyByUser stays, because that call clears the first flag and sets the second.
        const bool switchOff = m_fallbackEnabledSystemProxy || (!userWantsProxy && !m_tunTakeoverHandled);
        m_tunTakeoverHandled = true;
        if (switchOff && container.read(networkSettingProvider).systemProxy) {
            m_fallbackEnabledSystemProxy = false;
            setSystemProxy(false);
            m_deps.global.log(u"[TUN-DIAG] TUN takeover confirmed → system proxy turned off once (TUN covers all "
                              u"traffic; user may turn it back on and it will be kept)"_s,
                LogLevel::warning);
        }
        m_tunFailCount = 0;
        co_return;
    }
    if (++m_tunFailCount < tunFailLimit)
        co_return;
    m_tunFailCount = 0;
    if (!m_tunRecoveryDone) {
        m_tunRecoveryDone = true;
        m_deps.global.log(
            u"[TUN-DIAG] desktop transport failed repeatedly; performing one controlled core/TUN recovery"_s,
            LogLevel::warning);
        auto restarting = restartIntoNewSession();
        const bool restarted = co_await std::move(restarting);
        if (!restarted)
            m_deps.global.log(u"[TUN-DIAG] controlled recovery failed: core not connected"_s, LogLevel::error);
        co_return;
    }
    // The flag and the fallback proxy are in place before the restart, so that the new session has
    // a transport and requests for TUN are turned down while the flag stands.
    m_tunSkippedThisSession = true;
    container.notifier(realTunEnableProvider).setValue(false);
    ensureFallbackTransport(actionTexts().mvTunTwiceNoTakeover(), false);
    auto restarting = restartIntoNewSession();
    const bool restarted = co_await std::move(restarting);
    if (!restarted)
        m_deps.global.log(u"[TUN-DIAG] fallback restart failed: core not connected"_s, LogLevel::error);
}

// Has no startup grace and no recovery restart. The third failure in a row shows a notice if TUN
// is on to carry the traffic; otherwise it ends the session.
QCoro::Task<> SetupAction::verifyDesktopSystemProxyConnected()
{
    StateContainer &container = m_deps.global.container();
    // One check at a time: overlapping slow answers must not count twice.
    if (!m_startTime || !container.read(networkSettingProvider).systemProxy || !m_tunPlatform || m_proxyCheckRunning)
        co_return;
    m_proxyCheckRunning = true;
    auto verifying = m_lifetime.guard(
        m_tunPlatform->verifySystemProxy(static_cast<int>(container.read(patchClashConfigProvider).mixedPort)));
    const bool ok = co_await std::move(verifying);
    m_proxyCheckRunning = false;
    if (!ok || m_lastProxyCheckOk != ok)
        m_deps.global.log(
            u"[PROXY-DIAG] desktop system proxy ok="_s + tunFlag(ok), ok ? LogLevel::info : LogLevel::warning);
    m_lastProxyCheckOk = ok;
    if (ok) {
        m_proxyFailCount = 0;
        // Lets the notice appear again if the proxy is lost another time.
        m_tunNoticeShown = false;
        co_return;
    }
    if (++m_proxyFailCount < systemProxyFailLimit)
        co_return;
    m_proxyFailCount = 0;
    const AppLocalizations l10n = actionTexts();
    if (container.read(realTunEnableProvider)) {
        if (!m_tunNoticeShown) {
            m_tunNoticeShown = true;
            m_deps.global.ui().showNotifier(l10nJoin(
                { l10n.mvCompatModeTakenOver(), l10n.mvTrafficStillOnTun(), l10n.mvQuitOtherProxyToTakeOver() }));
        }
        co_return;
    }
    auto stopping = handleStop();
    co_await std::move(stopping);
    // With no run time, enhancedNow answers from the wish again and requestAdmin keeps TUN off.
    container.notifier(runTimeProvider).setValue(std::nullopt);
    m_deps.global.ui().showNotifier(l10n.mvSystemProxyOccupied());
}

// The two can differ: after a fallback the wish is still on but TUN is not in effect, so a
// connected session answers false and setSystemProxyByUser refuses to turn the proxy off.
bool SetupAction::enhancedNow() const
{
    StateContainer &container = m_deps.global.container();
    return container.read(runTimeProvider) ? container.read(realTunEnableProvider)
                                           : container.read(patchClashConfigProvider).tun.enable;
}

bool SetupAction::setSystemProxyByUser(bool on)
{
    if (!on && !enhancedNow()) {
        m_deps.global.ui().showNotifier(actionTexts().mvConnModeNeedOne());
        return false;
    }
    // From here on the proxy is the user's choice, so a later TUN check must not take it for the
    // fallback's.
    m_fallbackEnabledSystemProxy = false;
    if (on)
        m_tunTakeoverHandled = true;
    if (m_tunPlatform)
        m_tunPlatform->rememberUserSystemProxy(on);
    setSystemProxy(on);
    return true;
}

bool SetupAction::setEnhancedByUser(bool on)
{
    StateContainer &container = m_deps.global.container();
    if (!on) {
        if (!container.read(networkSettingProvider).systemProxy) {
            m_deps.global.ui().showNotifier(actionTexts().mvConnModeNeedOne());
            return false;
        }
        container.notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
            config.tun.enable = false;
            return config;
        });
        return true;
    }
    resetTunSessionFlags();
    // Read before the update overwrites it. It is true when TUN was wished but not in effect, for
    // example after a failed authorisation.
    const bool wasOn = container.read(patchClashConfigProvider).tun.enable;
    container.notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
        config.tun.enable = true;
        return config;
    });
    // No change reaches the parameter listener, so ask again directly.
    if (wasOn && m_updateConfigDebounce)
        m_updateConfigDebounce();
    return true;
}
