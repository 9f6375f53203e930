#include "views/signin/SignInPages.h"

#include <QDesktopServices>
#include <QNetworkInformation>
#include <QStringList>

#include <optional>

#include "melvora/MelvoraPanelHosts.h"
#include "theme/Theme.h"
#include "views/signin/CaptchaDialog.h"
#include "views/signin/SignInPage.h"
#include "views/signin/SignInSession.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Nothing when the platform cannot tell: the page then goes ahead.
    std::optional<QStringList> signInConnectivity()
    {
        if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
            return std::nullopt;
        const QNetworkInformation *information = QNetworkInformation::instance();
        if (!information)
            return std::nullopt;
        switch (information->reachability()) {
        case QNetworkInformation::Reachability::Unknown:
            return std::nullopt;
        case QNetworkInformation::Reachability::Disconnected:
            return QStringList { u"none"_s };
        default:
            return QStringList { u"other"_s };
        }
    }
}

QWidget *makeSignInPage(const SignInPageServices &services, QWidget *parent)
{
    auto *session = new MelvoraSignInSession(*services.auth, *services.clientConfig, *services.hosts);
    auto *page = new MelvoraLoginPage(
        SignInPageDependencies {
            .session = session,
            .preferences = services.preferences,
            .clock = services.clock,
            .connectivity = signInConnectivity,
            .captcha =
                [hosts = services.hosts, log = services.logWarning](QWidget *over, QString siteKey) {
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
    session->setParent(page);
    return page;
}
