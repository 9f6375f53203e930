// The support features in the composition: the plan onboarding, the
// dashboard banners, the tickets, the live chat and the guided tour.

#include "ClientRuntime.h"

#include "AppRoot.h"
#include "actions/CommonActions.h"
#include "actions/GlobalState.h"
#include "actions/ServiceRouteLoad.h"
#include "actions/SetupAction.h"
#include "actions/UiHost.h"
#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraBanners.h"
#include "melvora/MelvoraPanelHosts.h"
#include "melvora/MelvoraRemoteConfig.h"
#include "melvora/MelvoraSession.h"
#include "network/MelvoraUpdateVersion.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "views/gate/MelvoraPlanGuide.h"
#include "views/melvora/MelvoraCsPanel.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraSubscriptionUpdate.h"
#include "views/melvora/MelvoraSupportKit.h"
#include "views/melvora/MelvoraUi.h"
#include "views/shell/SessionSidebarServices.h"
#include "views/shell/ShellPages.h"

namespace
{
    /// "1.2.0+45": the version, and the build number when there is one.
    QString csAppVersion(const PackageInfo &info)
    {
        // No version means no text at all, even if there is a build number, so the result never
        // reads "+45".
        if (info.version.isEmpty())
            return {};
        // Version 1.2.0 with build 45 gives "1.2.0+45"; with an empty build number it gives
        // "1.2.0".
        return info.buildNumber.isEmpty() ? info.version : info.version + u'+' + info.buildNumber;
    }
}

// Builds the support kit over the service kit and then completes the plan guide. The service kit,
// remote configuration, update version and keep-alive must exist, since they are dereferenced here
// or captured as raw pointers. Most callbacks read the session when used, so they see the token
// and user of that moment, not those at start-up.
void ClientRuntime::attachSupportPages()
{
    MelvoraSession *session = m_melvora.get();
    m_bannerDismissals = std::make_unique<MelvoraBannerDismissals>(m_root.preferences());
    // Held by shared pointer in the callbacks below, which keep it alive. The routes, guide and
    // container are plain pointers and must outlive the kit.
    std::shared_ptr<SidebarServices> sidebar = makeSidebarServices(*m_window);
    ServiceRouteLoad *routes = m_routeLoad.get();
    MelvoraPlanGuide *guide = m_planGuide.get();
    StateContainer *container = m_container.get();
    m_supportKit = std::make_unique<MelvoraSupportKit>(MelvoraSupportKit {
        .service = *m_melvoraKit,
        .config = *m_melvoraConfig,
        .preferences = m_root.preferences(),
        .dismissals = *m_bannerDismissals,
        .updateVersion = *m_updateVersion,
        .onboarding = {
            .token = [session] { return session->auth().state().token; },
            .trialStatus = [session](QString token) { return session->api().getTrialStatus(std::move(token)); },
            .applyTrial = [session](QString token) { return session->api().applyTrial(std::move(token)); },
            .refreshUser = [session] { return session->auth().refreshUser(); },
            .reloadStoredRoutes = [routes, setup = m_setupAction.get()](bool onlyIfEmpty, bool restart) {
                // Without a restart the imported profile is applied in place.
                return routes->reloadStoredRoutes(onlyIfEmpty, restart,
                    [setup] { return setup->applyProfile({ .force = true, .preloadInvoke = {}, .silence = true }); });
            },
            .importSubscription = [sidebar] { return sidebar->importMelvoraSubscription(); },
        },
        .goToShop = [guide] { guide->goToShop(); },
        .manualCheckUpdate = [this, common = m_commonAction.get()] { QCoro::connect(common->manualCheckUpdate(), this, [] {}); },
        .updateSubscription = [sidebar, container] {
            // The service profile is looked up on each update, so a profile imported after
            // start-up is found.
            return updateMelvoraSubscription(sidebar, melvoraServiceProfile(*sidebar, *container));
        },
        .guideIfNoPlan = [guide](QWidget *context) { return guide->guideIfNoPlan(context); },
        // Read when used: the report-an-issue sheet may come later.
        .showFeedbackSheet = [pages = m_pageContext](QWidget *context) {
            // attachPages sets the opener after this method returns, by assigning into the same
            // context object. The test matters because calling an empty std::function throws.
            if (pages->showFeedbackSheet)
                pages->showFeedbackSheet(context);
        },
        .cs = std::make_shared<MelvoraCsServices>(MelvoraCsServices {
            .container = *m_container,
            .clock = Clock::system(),
            .links = *m_hooks.links,
            .candidates = [config = m_melvoraConfig.get()] { return config->csHosts(); },
            .email = [session] {
                // Yields an empty string both when nobody is signed in and when the account has no
                // email.
                const std::optional<MelvoraUser> &user = session->auth().state().user;
                return user && user->email ? *user->email : QString();
            },
            .appVersion = csAppVersion(m_global->packageInfo()),
            .makeWebView = {},
            .showFeedbackSheet = [pages = m_pageContext](QWidget *context) {
                // The chat looks the opener up in the same late way, and does nothing while it is
                // still empty.
                if (pages->showFeedbackSheet)
                    pages->showFeedbackSheet(context);
            },
            .destroyAlive = [alive = m_csAlive.get()] { alive->destroy(); },
            .notify = [this](const QString &text) { m_ui->showNotifier(text); },
            .log = [](const QString &text, LogLevel level) { appLog(text, level); },
            .isTrustedHost = [](const QString &host) { return isMelvoraTrustedRemoteHost(host); },
        }),
    });
    // Fills the opener that startMelvora left empty. It comes after the kit is made because the
    // lambda takes the kit's pointer now.
    m_planGuide->setOpenOnboarding(
        [kit = m_supportKit.get()](QWidget *context) { openMelvoraOnboarding(*kit, context); });
}
