/*
 * Builds the sign-in page together with the session it runs on, and turns the client's runtime
 * objects into the callbacks the page expects. Connectivity, the security check and the system
 * browser reach the page as lambdas, so it needs none of their classes. The session takes
 * references, so auth, clientConfig and hosts must not be null.
 */
#include "views/signin/SignInPages.h"

#include <QDesktopServices>
#include <QPointer>
#include <QStringList>

#include <optional>

#include "manager/ConnectivityManager.h"
#include "melvora/MelvoraPanelHosts.h"
#include "theme/Theme.h"
#include "views/signin/CaptchaDialog.h"
#include "views/signin/SignInPage.h"
#include "views/signin/SignInSession.h"

using namespace Qt::StringLiterals;

QWidget *makeSignInPage(const SignInPageServices &services, QWidget *parent)
{
    auto *session = new MelvoraSignInSession(*services.auth, *services.clientConfig, *services.hosts);
    auto *page = new MelvoraLoginPage(
        SignInPageDependencies {
            .session = session,
            .preferences = services.preferences,
            .clock = services.clock,
            // Nothing when the platform cannot tell: the page then goes ahead.
            .connectivity
            = [source = QPointer<NetworkInformationSource>(services.connectivity)]() -> std::optional<QStringList> {
                // The QPointer turns null when the source is destroyed, so a vanished source
                // counts as unknown.
                if (!source || !source->isKnown())
                    return std::nullopt;
                return source->current();
            },
            .captcha =
                [hosts = services.hosts, log = services.logWarning](QWidget *over, QString siteKey) {
                    // Theme and hosts are read on each call, so the dialog gets their values of
                    // that moment.
                    return showMelvoraCaptcha(over,
                        CaptchaDialogOptions {
                            .siteKey = std::move(siteKey),
                            .dark = material::Theme::instance().isDark(),
                            .bases = hosts->hosts(),
                            .makeWebView = [](QWidget *viewParent) { return loadCaptchaWebView(viewParent); },
                            .logWarning = log,
                        });
                },
            .browser = services.browser,
            .openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); },
        },
        parent);
    // The page's constructor needs the session first, so ownership can pass to the page only now.
    session->setParent(page);
    return page;
}
