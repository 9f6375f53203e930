// The page both web views of the plugin show: the window channel, the
// settings and what the page may open.

#include "ChannelWebPage.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace webview
{
    namespace
    {
        /// The client's extra certificate authorities (PEM); empty: the system's only.
        QByteArray &extraAuthorities()
        {
            // Shared by the whole plugin and read at each certificate check, so a new value also
            // applies to pages that already exist.
            static QByteArray pem;
            return pem;
        }

        // These deleters let unique_ptr own the OpenSSL objects, so each early return below frees
        // what was made so far.
        struct X509Free
        {
            void operator()(X509 *certificate) const { X509_free(certificate); }
        };
        struct X509StoreFree
        {
            void operator()(X509_STORE *store) const { X509_STORE_free(store); }
        };
        struct X509StoreContextFree
        {
            void operator()(X509_STORE_CTX *context) const { X509_STORE_CTX_free(context); }
        };
        // Frees the certificates along with the stack, so a pushed certificate must have no other
        // owner.
        struct X509StackFree
        {
            void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
        };
        struct BioFree
        {
            void operator()(BIO *bio) const { BIO_free(bio); }
        };

        // Gives null when the bytes do not parse. d2i_X509 advances the pointer it is handed,
        // hence the separate data variable.
        std::unique_ptr<X509, X509Free> fromDer(const QSslCertificate &certificate)
        {
            const QByteArray der = certificate.toDer();
            const auto *data = reinterpret_cast<const unsigned char *>(der.constData());
            return std::unique_ptr<X509, X509Free>(d2i_X509(nullptr, &data, static_cast<long>(der.size())));
        }

        // Until the channel is up, messages wait in the page.
        constexpr auto channelShim = R"JS(
(function () {
    var waiting = [];
    var channel = { postMessage: function (text) { waiting.push(String(text)); } };
    Object.defineProperty(window, '%1', { value: channel, writable: false, configurable: false });
    new QWebChannel(qt.webChannelTransport, function (web) {
        var bridge = web.objects.melvoraBridge;
        channel.postMessage = function (text) { bridge.postMessage(String(text)); };
        waiting.forEach(function (text) { bridge.postMessage(text); });
        waiting = [];
    });
})();
)JS";
    }

    // Verifies the chain, leaf first, against the extra authorities alone: the store starts empty
    // and the system's certificates are not added. Any failure on the way gives false, which
    // leaves the decision to the engine.
    bool chainsToExtraAuthority(const QList<QSslCertificate> &chain, const QString &host)
    {
        const QByteArray &pem = extraAuthorities();
        if (pem.isEmpty() || chain.isEmpty() || host.isEmpty())
            return false;
        const std::unique_ptr<X509_STORE, X509StoreFree> store(X509_STORE_new());
        // The BIO reads the PEM bytes in place without copying them.
        const std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
        if (!store || !bio)
            return false;
        int authorities = 0;
        // Reading stops at the end or at the first certificate that does not parse: with a broken
        // second of three, authorities ends at 1. The store takes its own reference, so ours is
        // still freed.
        while (X509 *read = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            const std::unique_ptr<X509, X509Free> authority(read);
            if (X509_STORE_add_cert(store.get(), authority.get()) == 1)
                ++authorities;
        }
        const std::unique_ptr<X509, X509Free> leaf = fromDer(chain.first());
        const std::unique_ptr<STACK_OF(X509), X509StackFree> intermediates(sk_X509_new_null());
        if (authorities == 0 || !leaf || !intermediates)
            return false;
        // Index 0 is the leaf. The others only help to build a path, which must still end in the
        // store; those that do not parse are skipped.
        for (qsizetype i = 1; i < chain.size(); ++i) {
            // Released only once the push has succeeded and the stack owns it; otherwise next
            // frees it.
            if (std::unique_ptr<X509, X509Free> next = fromDer(chain.at(i));
                next && sk_X509_push(intermediates.get(), next.get()) > 0)
                static_cast<void>(next.release());
        }
        // Declared last, so it is destroyed before the store, leaf and stack it points to.
        const std::unique_ptr<X509_STORE_CTX, X509StoreContextFree> context(X509_STORE_CTX_new());
        if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1)
            return false;
        // Rejects chains whose certificates are not meant for a TLS server.
        X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
        if (X509_verify_cert(context.get()) != 1)
            return false;
        // The verification above was given no name, so the host is matched separately. Only 1 is a
        // match; 0 and the negative error codes all give false.
        const QByteArray name = host.toUtf8();
        return X509_check_host(leaf.get(), name.constData(), static_cast<size_t>(name.size()), 0, nullptr) == 1;
    }

    /// The one object the page's script sees on the channel.
    class ChannelBridge final : public QObject
    {
        Q_OBJECT

    public:
        using QObject::QObject;
        std::function<void(const QString &)> deliver;

    public Q_SLOTS:
        void postMessage(const QString &text)
        {
            if (deliver)
                deliver(text);
        }
    };

    ChannelWebPage::ChannelWebPage(
        QWebEngineView *view, const QString &channelName, std::function<void(const QString &)> deliver)
        : QWebEnginePage(new QWebEngineProfile, view)
    {
        // The base constructor needs the profile before this page can be its parent. As a child it
        // is deleted after QWebEnginePage's own destructor has run, as the engine requires.
        profile()->setParent(this);
        QWebEngineSettings *options = settings();
        options->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        options->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        options->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        options->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        options->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
        options->setAttribute(QWebEngineSettings::PluginsEnabled, false);

        auto *channel = new QWebChannel(this);
        auto *bridge = new ChannelBridge(this);
        bridge->deliver = [this, deliver = std::move(deliver)](const QString &text) {
            // Checked for each message against the current address, so a document the filter
            // refuses cannot deliver. The filter may be set after construction; without one,
            // everything passes.
            if (deliver && (!allowsMainFrame || allowsMainFrame(url())))
                deliver(text);
        };
        // The name must match web.objects.melvoraBridge in the shim.
        channel->registerObject(u"melvoraBridge"_s, bridge);
        setWebChannel(channel, QWebEngineScript::MainWorld);

        QFile library(u":/qtwebchannel/qwebchannel.js"_s);
        QString script;
        if (library.open(QIODevice::ReadOnly))
            script = QString::fromUtf8(library.readAll());
        // The library must come first because the shim calls QWebChannel. The channel name lands
        // inside a quoted script string, so it must not contain a quote.
        script += QString::fromUtf8(channelShim).arg(channelName);
        QWebEngineScript injected;
        injected.setName(u"melvora-channel"_s);
        injected.setSourceCode(script);
        // Runs before the page's own scripts, so they find the channel object from the start; the
        // shim queues messages until the bridge answers.
        injected.setInjectionPoint(QWebEngineScript::DocumentCreation);
        injected.setWorldId(QWebEngineScript::MainWorld);
        // Embedded frames get no channel object.
        injected.setRunsOnSubFrames(false);
        scripts().insert(injected);
        // A server of a development panel may chain to the panel's own
        // authority; everything else stays as the engine decides.
        connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError &error) {
            if (!error.isOverridable() || !chainsToExtraAuthority(error.certificateChain(), error.url().host()))
                return;
            // The signal passes a const reference and accepting is not const; the copy refers to
            // the same pending error, so the engine receives the answer.
            QWebEngineCertificateError accepted = error;
            accepted.acceptCertificate();
        });
        view->setPage(this);
    }

    // Runs the call on a later turn of the page's event loop, and drops it if the page is
    // destroyed first.
    void ChannelWebPage::post(std::function<void()> call)
    {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    }

    // Subframes pass unasked, so a permitted page can embed frames from other origins.
    bool ChannelWebPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
    {
        return !isMainFrame || !allowsMainFrame || allowsMainFrame(url);
    }
}

// Replaces the earlier list rather than adding to it. Null clears it, after which
// chainsToExtraAuthority accepts nothing.
extern "C" Q_DECL_EXPORT void melvora_set_web_view_trust(const QByteArray *pem)
{
    webview::extraAuthorities() = pem ? *pem : QByteArray();
}

#include "ChannelWebPage.moc"
