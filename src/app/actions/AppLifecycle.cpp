/*
 * Takes the client from its first frame to its exit through hooks that other objects supply, and
 * adapts the sign-in notifier to the small session interface that web sign-in needs. Start-up
 * settles the preferences before it touches the core and sets the initialised flag near its end.
 * Later a timer re-arms itself after each profile update, links act only once the user agreed, and
 * connectivity reports trigger address checks. The start-up, web sign-in, update and shutdown
 * coroutines hold a QPointer across their waits, because the object can be destroyed while they
 * are suspended.
 */
#include "AppLifecycle.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "GlobalState.h"
#include "common/Clock.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    /// A restore that never ends must not hold a sign-in link for ever.
    constexpr int webLoginRestoreChecks = 25;
    // With 25 checks this gives a wait of at most 25 × 200 ms = 5 s, after which the link is
    // handled even if the restore is still running.
    constexpr std::chrono::milliseconds webLoginRestorePause { 200 };
}

// --- the service session -------------------------------------------------------

MelvoraWebLoginSession::MelvoraWebLoginSession(MelvoraAuthNotifier &auth)
    : m_auth(auth)
{
}

bool MelvoraWebLoginSession::restoring() const
{
    return m_auth.state().status == MelvoraAuthStatus::restoring;
}

// Also empty when a token is there but the user's data is not, so callers cannot read an empty
// result as signed out.
std::optional<QString> MelvoraWebLoginSession::signedInEmail() const
{
    const MelvoraAuthState &state = m_auth.state();
    if (!signedInWithToken() || !state.user)
        return std::nullopt;
    return state.user->email;
}

// The status alone is not enough: a loggedIn state with a missing or empty token counts as not
// signed in.
bool MelvoraWebLoginSession::signedInWithToken() const
{
    const MelvoraAuthState &state = m_auth.state();
    return state.status == MelvoraAuthStatus::loggedIn && state.token && !state.token->isEmpty();
}

std::optional<QString> MelvoraWebLoginSession::errorText() const
{
    return m_auth.state().error;
}

QCoro::Task<MelvoraWebLoginPeek> MelvoraWebLoginSession::peekWebLogin(QString code)
{
    return m_auth.peekWebLogin(std::move(code));
}

QCoro::Task<bool> MelvoraWebLoginSession::loginWithToken(QString token)
{
    return m_auth.loginWithToken(std::move(token));
}

// --- AppLifecycle --------------------------------------------------------------

AppLifecycle::AppLifecycle(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

AppLifecycle::~AppLifecycle() = default;

QCoro::Task<bool> AppLifecycle::postFrameStartup()
{
    const Hooks &hooks = m_deps.hooks;
    StateContainer &container = m_deps.global.container();
    // Alongside the start-up, none waited for.
    if (hooks.updateTray)
        hooks.updateTray();
    if (hooks.autoUpdateProfiles)
        QCoro::connect(hooks.autoUpdateProfiles(), this, [] {});
    if (hooks.cleanupUpdateLeftovers)
        hooks.cleanupUpdateLeftovers();
    if (hooks.updateAutoLaunch)
        hooks.updateAutoLaunch();
    // With silentLaunch set, a missing hideWindow hook does not lead to showWindow; the window is
    // simply left as it is.
    if (container.read(appSettingProvider).silentLaunch) {
        if (hooks.hideWindow)
            hooks.hideWindow();
    } else if (hooks.showWindow) {
        hooks.showWindow();
    }

    QPointer<AppLifecycle> alive(this);
    auto checking = handleFailedPreference();
    // This has to precede the core: a false answer means the exit was already requested, and
    // nothing more may be started.
    const bool usable = co_await std::move(checking);
    if (!alive || !usable)
        co_return false;
    // Stays true when there is no connectCore hook, so the initialising steps below still run.
    bool connected = true;
    if (hooks.connectCore) {
        auto connecting = hooks.connectCore();
        connected = co_await std::move(connecting);
        if (!alive)
            co_return false;
    }
    // Without a core the start-up still ends: profile switches, the update
    // timer and a later connect (which starts the core again and initialises
    // it) need it. Initialising or applying now would only wait for requests
    // that no core answers.
    if (!connected) {
        m_deps.global.log(u"core not connected; start-up goes on without it"_s, LogLevel::warning);
    } else {
        if (hooks.initCore) {
            auto initialising = hooks.initCore();
            co_await std::move(initialising);
            if (!alive)
                co_return false;
        }
        if (hooks.initStatus) {
            auto deciding = hooks.initStatus();
            co_await std::move(deciding);
            if (!alive)
                co_return false;
        }
    }
    // Set with or without a connected core; a failed preferences check or the end of this object
    // leaves it untouched.
    container.notifier(initProvider).setValue(true);
    if (hooks.checkPermissions)
        hooks.checkPermissions();
    co_return true;
}

QCoro::Task<bool> AppLifecycle::handleFailedPreference()
{
    if (m_deps.preferences.isInit())
        co_return true;
    const AppLocalizations texts = actionTexts();
    QPointer<AppLifecycle> alive(this);
    auto asking = m_deps.global.ui().showMessage(texts.tip(), texts.cacheCorrupt(), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!alive)
        co_return false;
    // Only an explicit yes deletes the file; cancelling or dismissing the dialog keeps it. A
    // failed removal is logged and does not stop the exit.
    if (answer == true && QFileInfo::exists(m_deps.preferencesFile) && !QFile::remove(m_deps.preferencesFile))
        m_deps.global.log(u"could not delete "_s + m_deps.preferencesFile, LogLevel::warning);
    // The client cannot run on a store it cannot use, whatever the answer.
    if (m_deps.hooks.handleExit)
        m_deps.hooks.handleExit();
    co_return false;
}

// The timer fires once, so each pass has to arm the next. The held pointer also serves as the sign
// that updates are still wanted.
void AppLifecycle::armAutoUpdate()
{
    m_autoUpdateTimer = m_deps.clock.singleShot(autoUpdateInterval, [this] {
        // Off the timer's own callback, which the next arming replaces.
        QTimer::singleShot(0, this, [this] { QCoro::connect(runAutoUpdateAndRearm(), this, [] {}); });
    });
}

// The fired timer stays in m_autoUpdateTimer during the update, so a null pointer afterwards means
// that dispose() ran meanwhile and no new pass may be armed. If an update takes 3 minutes, the
// next one starts 23 minutes after this one did.
QCoro::Task<> AppLifecycle::runAutoUpdateAndRearm()
{
    QPointer<AppLifecycle> alive(this);
    if (m_deps.hooks.autoUpdateProfiles) {
        auto updating = m_deps.hooks.autoUpdateProfiles();
        co_await std::move(updating);
    }
    // The next pass counts from the end of this one; a disposed client has none.
    if (alive && m_autoUpdateTimer)
        armAutoUpdate();
}

QCoro::Task<> AppLifecycle::onInstallConfig(QString url)
{
    const AppLocalizations texts = actionTexts();
    auto asking = m_deps.global.ui().showMessage(
        texts.addProfile(), texts.doYouWantToPass() + u' ' + url + u' ' + texts.createProfile(), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    if (answer != true || !m_deps.hooks.addProfileFromUrl)
        co_return;
    // The import runs on its own, so this task ends before the profile has been added.
    QCoro::connect(m_deps.hooks.addProfileFromUrl(url), this, [] {});
}

// A link that arrives while another is being handled is dropped, not queued. The steps live in
// their own coroutine so that the busy flag is cleared in one place, whichever of their early
// returns is taken.
QCoro::Task<> AppLifecycle::onWebLogin(QString code)
{
    if (m_webLoginBusy || !m_deps.session)
        co_return;
    m_webLoginBusy = true;
    QPointer<AppLifecycle> alive(this);
    auto handling = webLoginSteps(std::move(code));
    co_await std::move(handling);
    if (alive)
        m_webLoginBusy = false;
}

QCoro::Task<> AppLifecycle::webLoginSteps(QString code)
{
    WebLoginSession &session = *m_deps.session;
    UiHost &ui = m_deps.global.ui();
    QPointer<AppLifecycle> alive(this);
    // A session that is not restoring passes without any pause. Going on too early would treat a
    // user whose session is about to return as signed out.
    for (int check = 0; check < webLoginRestoreChecks && session.restoring(); ++check) {
        ClockDelay pause = m_deps.clock.delay(webLoginRestorePause);
        co_await std::move(pause);
        if (!alive)
            co_return;
    }
    const AppLocalizations texts = actionTexts();
    // The code is looked up before any sign-in, so that the question can name the account.
    auto peeking = session.peekWebLogin(code);
    const MelvoraWebLoginPeek peek = co_await std::move(peeking);
    if (!alive)
        co_return;
    if (!peek.token || peek.token->isEmpty()) {
        // The service's own error text wins; the general expiry text stands in when there is none.
        ui.showNotifier(peek.error && !peek.error->isEmpty() ? *peek.error : texts.mvWebLoginExpired());
        co_return;
    }
    const QString email = peek.email.value_or(QString());
    const bool signedIn = session.signedInWithToken();
    // An unknown e-mail never counts as the same account, so such a link still asks. A different
    // address leads to the question about switching.
    if (signedIn && !email.isEmpty() && session.signedInEmail() == email) {
        ui.showNotifier(texts.mvWebLoginAlready(email));
        co_return;
    }
    auto confirming = ui.showMessage(texts.mvWebLoginTitle(),
        signedIn ? texts.mvWebLoginConfirmSwitch(email) : texts.mvWebLoginConfirm(email), texts.mvWebLoginAction(),
        true);
    const std::optional<bool> answer = co_await std::move(confirming);
    if (!alive || answer != true)
        co_return;
    auto signingIn = session.loginWithToken(*peek.token);
    const bool ok = co_await std::move(signingIn);
    if (!alive)
        co_return;
    if (ok) {
        ui.showNotifier(texts.mvWebLoginDone(email));
        co_return;
    }
    // Read only after the failed attempt, since it holds what the last sign-in left.
    const std::optional<QString> error = session.errorText();
    ui.showNotifier(error && !error->isEmpty() ? *error : texts.mvWebLoginExpired());
}

void AppLifecycle::onConnectivityChanged(const QStringList &kinds)
{
    m_deps.global.log(u"connectivityChanged "_s + u'[' + kinds.join(u", "_s) + u']', LogLevel::info);
    if (m_deps.hooks.updateLocalIp)
        m_deps.hooks.updateLocalIp();
    // A VPN coming or going changes the public address only once it settles;
    // the change that keeps it as it was asks for a new check.
    const bool hasVpn = kinds.contains(u"vpn"_s);
    // Starting without a VPN, a report of wifi asks for a check, the next one with vpn added does
    // not, and a further one that still has vpn does.
    if (hasVpn == m_lastHadVpn)
        m_deps.global.container().notifier(checkIpNumProvider).add();
    m_lastHadVpn = hasVpn;
}

// Links and the timer go before the first wait, so that neither a new link nor a finishing update
// can start work during the shutdown. The exit hook comes last, once the core is down.
QCoro::Task<> AppLifecycle::dispose()
{
    if (m_deps.hooks.stopLinks)
        m_deps.hooks.stopLinks();
    m_autoUpdateTimer.reset();
    QPointer<AppLifecycle> alive(this);
    if (m_deps.hooks.destroyCore) {
        auto destroying = m_deps.hooks.destroyCore();
        co_await std::move(destroying);
    }
    if (alive && m_deps.hooks.handleExit)
        m_deps.hooks.handleExit();
}
