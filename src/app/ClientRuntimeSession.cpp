// The service session in the composition: the session itself, the plan
// guide, the sign-in gate and the side bar's services over them.

#include "ClientRuntime.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslCertificate>

#include <optional>

#include "AppRoot.h"
#include "MainWindow.h"
#include "actions/CommonActions.h"
#include "actions/ServiceProfileRefresh.h"
#include "actions/UiHost.h"
#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "manager/ui/ClientShellActions.h"
#include "manager/ui/ShellManagers.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraIssueLog.h"
#include "melvora/MelvoraRemoteConfig.h"
#include "melvora/MelvoraSession.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "network/RemoteConfigTargets.h"
#include "platform/AppPath.h"
#include "platform/WebViewLibrary.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "settings/Preferences.h"
#include "views/gate/MelvoraGate.h"
#include "views/gate/MelvoraPlanGuide.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/shell/AppSidebarContainer.h"
#include "views/shell/SessionSidebarServices.h"
#include "views/shell/ShellPages.h"
#include "views/signin/BrowserSignIn.h"
#include "views/signin/SignInPages.h"

using namespace Qt::StringLiterals;

// Builds the session, then what depends on it: the remote configuration, the default hooks, the
// retired-profile listener and the plan guide. The session is started only at the end. The issue
// log, the credentials hook, the window's UI host and the container must exist before this is
// called.
void ClientRuntime::startMelvora()
{
    std::optional<MelvoraDevOverrides> overrides = MelvoraDevOverrides::fromEnvironment(m_root.print());
    // A development panel's pages come through its gateway too.
    if (overrides) {
        // PEM blocks can simply be appended, so two extra authorities give one buffer with two
        // certificate blocks, and none gives an empty buffer.
        QByteArray authorities;
        for (const QSslCertificate &authority : std::as_const(overrides->extraCa))
            authorities += authority.toPem();
        // Has to happen before the overrides are moved into the session below, which leaves their
        // contents unspecified.
        setWebEngineNetwork({ .proxy = overrides->panelProxy, .extraCaPem = authorities });
    }
    // A home path of /data/app gives the fallback file /data/app/melvora-token. The fetch recorder
    // captures the issue log as a raw pointer, so that log has to outlive the session's fetches.
    m_melvora = std::make_unique<MelvoraSession>(MelvoraSession::Dependencies {
        .preferences = m_root.preferences(),
        .keyring = *m_hooks.credentials,
        .tokenFallbackPath = m_root.paths().homeDirPath() + u"/melvora-token"_s,
        .log = m_root.print(),
        .clock = Clock::system(),
        .overrides = std::move(overrides),
        .recordFetch = [log = m_issueLog.get()](const QString &host, bool ok,
                           const QString &detail) { log->recordSubscriptionFetch(host, ok, detail); },
    });
    // The start-up hooks the caller left empty come from the session.
    if (!m_hooks.restoreRemotePanelHosts)
        m_hooks.restoreRemotePanelHosts = [session = m_melvora.get()] { return session->restorePanelHosts(); };
    // Made after the session because it takes the session's remote panel hosts.
    m_melvoraConfig = std::make_unique<MelvoraRemoteConfig>(MelvoraRemoteConfig::Dependencies {
        .preferences = m_root.preferences(),
        .panelHosts = m_melvora->remotePanelHosts(),
        .setInviteBase =
            [this](const QString &base) {
                // Checked on each call: a base that arrives while there is no invite-base holder
                // is dropped, not kept for later.
                if (m_remoteInviteBase)
                    m_remoteInviteBase->applyRemote(Json(base));
            },
        .localeName = {},
    });
    // A hook supplied by the caller wins; only an empty one is filled, here from the remote
    // configuration and below from the session.
    if (!m_hooks.restoreRemoteAppConfig)
        m_hooks.restoreRemoteAppConfig = [config = m_melvoraConfig.get()] { return config->load(); };
    if (!m_hooks.deviceHeaders)
        m_hooks.deviceHeaders
            = [session = m_melvora.get()](QUrl url) { return session->deviceHeadersFor(std::move(url)); };
    // The profile list leaves out what the coordinator retired.
    connect(&m_melvora->coordinator(), &MelvoraSubscriptionCoordinator::runtimeChanged, this,
        [this](const MelvoraSubscriptionRuntime &runtime) {
            // Going through a set removes duplicates and order: the ids 7, 9, 7 become {7, 9}.
            QSet<ProfileId> retired;
            for (const qint64 id : runtime.retiredProfileIds)
                retired.insert(ProfileId(id));
            // Compared by content, so a runtime change that leaves the same ids retired does not
            // publish a new set to the profile list.
            if (*m_container->read(retiredProfileIdsProvider) != retired)
                m_container->notifier(retiredProfileIdsProvider).setValue(Shared<QSet<ProfileId>>(std::move(retired)));
        });
    // The onboarding opener stays empty until attachSupportPages sets it through
    // setOpenOnboarding. The default context is a callback, so the window is looked up when a
    // sheet is needed.
    m_planGuide = std::make_unique<MelvoraPlanGuide>(MelvoraPlanGuide::Dependencies {
        .auth = m_melvora->auth(),
        .container = *m_container,
        .ui = *m_ui,
        .clock = Clock::system(),
        // The plan onboarding sheet belongs to the account pages.
        .openOnboarding = {},
        .defaultContext = [this] { return m_window.get(); },
    });
    // Last, so that the coordinator's listener and the plan guide are in place for whatever
    // starting the session sets off.
    m_melvora->start();
}

// Puts the gate in the window in place of the start-up label. The sign-in page and the shell are
// given as builders and are not made here; they read this runtime's members when they run. The
// session, its import and the plan guide must exist already.
void ClientRuntime::attachGate()
{
    // An unchecked cast: m_window has to hold a MainWindow.
    auto *window = static_cast<MainWindow *>(m_window.get());
    auto *gate = new MelvoraGate(
        MelvoraGate::Dependencies {
            .auth = m_melvora->auth(),
            .import = *m_melvora->import(),
            .clock = Clock::system(),
            .guideIfNoPlan = [guide = m_planGuide.get()] { return guide->guideIfNoPlan(); },
        },
        MelvoraGate::Builders {
            .splash = {},
            .signIn =
                [this](QWidget *parent) {
                    // Evaluated when the page is built. If the shell managers do not exist by
                    // then, the page gets a null connectivity for its whole life.
                    return makeSignInPage(
                        {
                            .auth = &m_melvora->auth(),
                            .clientConfig = &m_melvora->clientConfig(),
                            .hosts = &m_melvora->hosts(),
                            .preferences = &m_root.preferences(),
                            .clock = &Clock::system(),
                            .browser = m_browserSignIn.get(),
                            .connectivity = m_shell ? &m_shell->connectivity() : nullptr,
                            .logWarning = [](const QString &text) { appLog(text, LogLevel::warning); },
                        },
                        parent);
                },
            .home =
                [this, window](QWidget *parent) {
                    // The shell must be built first, since sidebar() returns null until buildShell
                    // has made the home shell. The back handler reads m_shell only when invoked,
                    // so m_shell has to be set by that time.
                    QWidget *shell = window->buildShell(*m_container, Clock::system(), makeSidebarServices(*window),
                        parent, [this] { return m_shell->actions().handleBackOrExit(); });
                    // The account pages the side bar lays over the page area.
                    if (AppSidebarContainer *sidebar = window->sidebar())
                        sidebar->setOverlayFactory(shellOverlayFactory(m_pageContext));
                    return shell;
                },
        });
    // The gate was created without a parent; adding it to the window's layout gives it one, and
    // with that an owner.
    window->setContent(gate);
}

// Each call makes a new object, so callers do not share one. The refresh, plan guide and common
// action are dereferenced at once and must exist. The keep-alive pointer is also taken now:
// services made before the keep-alive would hold null, and their sign-out would end nothing.
std::shared_ptr<SessionSidebarServices> ClientRuntime::makeSidebarServices(QWidget &window)
{
    return std::make_shared<SessionSidebarServices>(SessionSidebarServices::Dependencies {
        .auth = m_melvora->auth(),
        .import = *m_melvora->import(),
        .refresh = *m_serviceRefresh,
        .planGuide = *m_planGuide,
        .common = *m_commonAction,
        .window = window,
        .showNotifier = [this](const QString &text) { m_ui->showNotifier(text); },
        .log = [](const QString &text, LogLevel level) { appLog(text, level); },
        .appVersion = QCoreApplication::applicationVersion(),
        // The keep-alive is made before any page asks for these services.
        .destroyCsAlive =
            [alive = QPointer<CsAliveNotifier>(m_csAlive.get())] {
                // The QPointer is null once the notifier is gone, so signing out after that is
                // harmless here.
                if (alive)
                    alive->destroy();
            },
    });
}
