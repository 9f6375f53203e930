// The service's account pages: the kit they share and the support
// keep-alive, made once the session and the actions exist.

#include "ClientRuntime.h"

#include "common/Clock.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSession.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "network/HttpClient.h"
#include "providers/StateContainer.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"

#include "AppRoot.h"
#include "actions/UiHost.h"

namespace
{
    /// Payment-method icons: https only, small, within 20 s.
    QCoro::Task<std::optional<QByteArray>> fetchPayIcon(HttpClient &client, QUrl url)
    {
        // Refused before a request is made, so a plain http icon address causes no traffic.
        if (url.scheme() != QLatin1String("https"))
            co_return std::nullopt;
        auto getting = client.get(url, {}, {},
            HttpTimeouts { std::chrono::seconds(8), std::chrono::seconds(20), std::chrono::seconds(20), 512 * 1024 });
        const HttpResult result = co_await std::move(getting);
        // The result is tested before it is dereferenced, since a failed request has no status
        // code to read.
        if (!result || result->statusCode != 200)
            co_return std::nullopt;
        co_return result->body;
    }
}

// Makes the link opener before the kit that refers to it, then publishes the kit in the page
// context, which must already exist. The keep-alive comes last and follows the session's token.
void ClientRuntime::attachServicePages()
{
    m_linkOpener = std::make_unique<DesktopLinkOpener>();
    MelvoraSession *session = m_melvora.get();
    m_melvoraKit = std::make_unique<MelvoraServiceKit>(MelvoraServiceKit {
        .container = *m_container,
        .api = session->api(),
        .auth = session->auth(),
        .links = *m_linkOpener,
        .clock = Clock::system(),
        .notify = [this](const QString &text) { m_ui->showNotifier(text); },
        .fetchImage = [this](QUrl url) { return fetchPayIcon(m_root.request().defaultClient(), std::move(url)); },
        .importSubscription = [session]() -> QCoro::Task<bool> {
            // Without an import the answer is false at once, the same value a failed import gives.
            if (!session->import())
                co_return false;
            auto importing = session->import()->importSubscription();
            const bool imported = co_await std::move(importing);
            co_return imported;
        },
    });
    // The context only borrows the kit; m_melvoraKit owns it and must stay in place while pages
    // use the pointer.
    m_pageContext->melvoraKit = m_melvoraKit.get();

    // Starts from the token held now, as the signal connected below reports later changes only.
    m_csAlive = std::make_unique<CsAliveNotifier>(*m_container, Clock::system(), session->auth().state().token);
    connect(&session->auth(), &MelvoraAuthNotifier::stateChanged, m_csAlive.get(),
        [alive = m_csAlive.get()](const MelvoraAuthState &state) { alive->followToken(state.token); });
}
