// The pages in the composition: what they work with, filled once the
// session and the actions exist and before the first page is built.

#include "ClientRuntime.h"

#include <QDir>

#include "AppRoot.h"
#include "AppServices.h"
#include "ClientRuntimeFeedback.h"
#include "actions/StoreActions.h"
#include "actions/UiHost.h"
#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "database/Database.h"
#include "manager/appstate/ProxyManager.h"
#include "manager/appstate/ShellState.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraAvatar.h"
#include "melvora/MelvoraDetection.h"
#include "melvora/MelvoraDiagnosis.h"
#include "melvora/MelvoraNoticeUnread.h"
#include "melvora/MelvoraPanelHosts.h"
#include "melvora/MelvoraRemoteConfig.h"
#include "melvora/MelvoraSession.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "network/FileCache.h"
#include "network/HttpClient.h"
#include "platform/CommandRunner.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "proxy/Proxy.h"
#include "system/DeviceInfo.h"
#include "system/System.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"
#include "views/shell/SessionSidebarServices.h"
#include "widgets/IconRecordingSource.h"
#include "widgets/Scopes.h"
#include "wifi_ssid/WifiSsidManager.h"

namespace
{
    /// Payment-method icons: https only, small, within 20 s.
    QCoro::Task<std::optional<QByteArray>> fetchPayIcon(HttpClient &client, QUrl url)
    {
        if (url.scheme() != QLatin1String("https"))
            co_return std::nullopt;
        // The client is held by reference across the suspension below, so it must outlive the
        // task. The url is a by-value parameter and lives in the coroutine's own frame.
        auto getting = client.get(url, {}, {},
            HttpTimeouts { std::chrono::seconds(8), std::chrono::seconds(20), std::chrono::seconds(20), 512 * 1024 });
        const HttpResult result = co_await std::move(getting);
        if (!result || result->statusCode != 200)
            co_return std::nullopt;
        co_return result->body;
    }

    /// The system-proxy switch of the platform services, for the proxy manager.
    class ShellProxySwitch final : public SystemProxySwitch
    {
    public:
        explicit ShellProxySwitch(systemproxy::Proxy &proxy)
            : m_proxy(proxy)
        {
        }
        QCoro::Task<bool> startProxy(int port, QStringList bypass) override
        {
            // Not a coroutine itself: it hands on the platform's own task, so the result and the
            // moment of completion are those of the wrapped proxy.
            return m_proxy.startProxy(port, std::move(bypass));
        }
        QCoro::Task<bool> stopProxy() override { return m_proxy.stopProxy(); }

    private:
        // Borrowed from the platform services, which must outlive this switch.
        systemproxy::Proxy &m_proxy;
    };
}

// Builds the account helpers first and the kit last, because the kit takes the avatar and notice
// pointers, and its side bar services capture the keep-alive, as they stand at that moment. Each
// helper that follows the session is given the current state as well as the signal, since the
// signal only tells of later changes.
void ClientRuntime::attachServicePages()
{
    MelvoraSession *session = m_melvora.get();
    // Before the side bar's services, whose sign-out ends the keep-alive.
    m_csAlive = std::make_unique<CsAliveNotifier>(*m_container, Clock::system(), session->auth().state().token);
    // The notifier is the receiver, so the connection ends with it and the raw pointer in the
    // lambda is not used afterwards. The token at hand was already passed to its constructor.
    connect(&session->auth(), &MelvoraAuthNotifier::stateChanged, m_csAlive.get(),
        [alive = m_csAlive.get()](const MelvoraAuthState &state) { alive->followToken(state.token); });
    m_avatar = std::make_unique<MelvoraAvatarNotifier>(m_root.preferences());
    // Started without waiting, so the kit below is built whether or not the stored avatar has been
    // read.
    QCoro::connect(m_avatar->load(), m_avatar.get(), [] {});
    m_noticeUnread = std::make_unique<MelvoraNoticeUnread>(
        m_root.preferences(), Clock::system(), [session](QString token) { return session->api().fetchNotices(token); });
    // Connected before the first followSession call below, so a change raised by that call already
    // reaches the provider.
    connect(m_noticeUnread.get(), &MelvoraNoticeUnread::unreadChanged, m_container.get(),
        [container = m_container.get()](
            bool unread) { container->notifier(melvoraNoticeUnreadProvider).setValue(unread); });
    // The token counts only while the status is loggedIn. In another status the follower gets
    // nullopt, even if the state still carries a token.
    const auto followSession = [unread = m_noticeUnread.get()](const MelvoraAuthState &state) {
        unread->followSession(state.status == MelvoraAuthStatus::loggedIn ? state.token : std::nullopt);
    };
    connect(&session->auth(), &MelvoraAuthNotifier::stateChanged, m_noticeUnread.get(), followSession);
    // Applies the present state once; a user already signed in would otherwise go unnoticed until
    // the next stateChanged.
    followSession(session->auth().state());
    m_melvoraKit = std::make_unique<MelvoraServiceKit>(MelvoraServiceKit {
        .container = *m_container,
        .api = session->api(),
        .auth = session->auth(),
        .links = *m_hooks.links,
        .clock = Clock::system(),
        .notify = [this](const QString &text) { m_ui->showNotifier(text); },
        .fetchImage = [this](QUrl url) { return fetchPayIcon(m_root.request().defaultClient(), std::move(url)); },
        .importSubscription = [session]() -> QCoro::Task<bool> {
            // The import is looked up on each call, and a session without one reports false. The
            // captured session is used only before the suspension; a capture read after co_await
            // would need the closure to be still alive.
            if (!session->import())
                co_return false;
            auto importing = session->import()->importSubscription();
            const bool imported = co_await std::move(importing);
            co_return imported;
        },
        .avatar = m_avatar.get(),
        .subscriptionImport = session->import(),
        .session = makeSidebarServices(*m_window),
        .noticeUnread = m_noticeUnread.get(),
    });
}

// Fills the page context in dependency order: proxy switch and diagnoser, service kit, support
// kit, icon source, then the context that points at them. The struct is assigned as a whole, so a
// field set before that assignment is lost. Its raw pointers are borrowed from this runtime's
// members, and a member that is still null at this point stays null in the context.
void ClientRuntime::attachPages()
{
    // startShellManagers hands this same pointer to the proxy manager, so it has to be set before
    // that runs.
    m_proxySwitch = std::make_unique<ShellProxySwitch>(m_services->proxy());
    m_diagnoser = std::make_unique<LocalDiagnoser>(LocalDiagnoser::Dependencies {
        .commands = CommandRunner::platform(),
        .readSystemProxy = [this] { return m_services->system().readSystemProxyResult(); },
        .portAccepts = &loopbackPortAccepts,
        .logDebug = [](const QString &text) { appLog(text, LogLevel::debug); },
    });
    // Must precede attachSupportPages, which dereferences the service kit and captures the
    // keep-alive made here.
    attachServicePages();
    attachSupportPages();
    // With a home directory of /data/app the icons are kept in /data/app/icons. The icon source
    // below refers to this cache, so the cache comes first.
    m_iconCache = std::make_unique<FileCache>(
        QDir(m_root.paths().homeDirPath()).filePath(QStringLiteral("icons")), m_root.request().defaultClient());
    m_iconSource
        = std::make_unique<IconRecordingSource>(*m_iconCache, m_root.database().iconRecordsDao(), m_root.print());
    *m_pageContext = ShellPageContext {
        .container = m_container.get(),
        .clock = &Clock::system(),
        .global = m_global.get(),
        .coreController = &m_root.coreController(),
        .setup = m_setupAction.get(),
        .proxies = m_proxiesAction.get(),
        .profiles = m_profilesAction.get(),
        .mode = m_modeAction.get(),
        .paths = &m_root.paths(),
        .debouncer = &m_root.debouncer(),
        .throttler = &m_root.throttler(),
        .melvoraAuth = &m_melvora->auth(),
        .melvoraImport = m_melvora->import(),
        .melvoraPlanGuide = m_planGuide.get(),
        .melvoraKit = m_melvoraKit.get(),
        .melvoraSupport = m_supportKit.get(),
        .common = m_commonAction.get(),
        .delayTests = m_delayTests.get(),
        .picker = m_picker.get(),
        .wifi = &m_services->wifiSsid(),
        .backup = m_backupAction.get(),
        .session = makeSidebarServices(*m_window),
        .ids = &m_root.snowflake(),
        .systemProxy = m_proxySwitch.get(),
        .detection = std::make_shared<const DetectionSettings>(
            m_hooks.detection ? *m_hooks.detection : DetectionSettings::fromBuild()),
        .diagnoseLocal
        = [this](bool connected, int port, bool tun) { return m_diagnoser->diagnoseLocal(connected, port, tun); },
        .backBlocks
        = std::make_shared<BackBlockCounter>([container = QPointer<StateContainer>(m_container.get())](bool blocked) {
              // The counter is shared and can outlast the container. The QPointer turns null when
              // the container is destroyed, and a late change is then dropped.
              if (container)
                  container->notifier(backBlockProvider).setValue(blocked);
          }),
        .melvoraRouteLoad = m_routeLoadState.get(),
        .routeLoad = m_routeLoad.get(),
        .store = m_storeAction.get(),
        .remoteConfig = m_melvoraConfig.get(),
    };
    // Set after the assignment above, which would have reset these fields to their defaults.
    m_pageContext->icons = m_iconSource.get();
    m_pageContext->request = &m_root.request();
    // Comes last because it reads the detection settings back from the context, so the sheet
    // shares one settings object with the pages. The support kit's callbacks look this opener up
    // when used, which is why they may be made before it. Panel requests go through the panel
    // client only with a development panel, otherwise through the default client.
    m_pageContext->showFeedbackSheet = makeFeedbackSheetOpener(FeedbackWiring {
        .container = *m_container,
        .global = *m_global,
        .core = m_root.coreController(),
        .system = m_services->system(),
        .device = m_services->deviceInfo(),
        .http = m_root.request().defaultClient(),
        .panelHttp = m_melvora->usesDevelopmentPanel() ? m_melvora->panelClient() : m_root.request().defaultClient(),
        .panelHosts = m_melvora->hosts(),
        .api = m_melvora->api(),
        .auth = m_melvora->auth(),
        .issueLog = m_issueLog.get(),
        .diagnoser = *m_diagnoser,
        .detection = m_pageContext->detection,
    });
}
