// The web view plugin: the only code of the client that links the web engine.

#include <QFile>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <exception>

#include "views/signin/CaptchaWebView.h"

using namespace Qt::StringLiterals;

namespace
{
    bool captchaSameOrigin(const QUrl &a, const QUrl &b)
    {
        const auto defaultPort = [](const QUrl &url) { return url.scheme() == u"https"_s ? 443 : 80; };
        return a.isValid() && b.isValid() && a.scheme() == b.scheme()
            && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
    }

    // Until the channel is up, messages wait in the page.
    constexpr auto captchaShim = R"JS(
(function () {
    var waiting = [];
    var channel = { postMessage: function (text) { waiting.push(String(text)); } };
    Object.defineProperty(window, 'MelvoraCaptcha', { value: channel, writable: false, configurable: false });
    new QWebChannel(qt.webChannelTransport, function (web) {
        var bridge = web.objects.melvoraCaptchaBridge;
        channel.postMessage = function (text) { bridge.postMessage(String(text)); };
        waiting.forEach(function (text) { bridge.postMessage(text); });
        waiting = [];
    });
})();
)JS";

    class CaptchaBridge final : public QObject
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

    /// Keeps the top-level document on the panel origin and opens no windows.
    class CaptchaPage final : public QWebEnginePage
    {
    public:
        using QWebEnginePage::QWebEnginePage;

        QUrl allowed;

    protected:
        bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
        {
            return !isMainFrame || captchaSameOrigin(url, allowed);
        }

        QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    };

    class CaptchaWebEngineView final : public CaptchaWebView
    {
    public:
        explicit CaptchaWebEngineView(QWidget *parent)
            : m_view(new QWebEngineView(parent))
        {
            // Off the record: nothing of the check stays on disk.
            auto *profile = new QWebEngineProfile;
            m_page = new CaptchaPage(profile, m_view);
            profile->setParent(m_page);
            QWebEngineSettings *settings = m_page->settings();
            settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
            settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
            settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
            settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
            settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
            settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

            auto *channel = new QWebChannel(m_page);
            auto *bridge = new CaptchaBridge(m_page);
            bridge->deliver = [this](const QString &text) {
                if (onMessage && captchaSameOrigin(m_page->url(), m_page->allowed))
                    onMessage(text);
            };
            channel->registerObject(u"melvoraCaptchaBridge"_s, bridge);
            m_page->setWebChannel(channel, QWebEngineScript::MainWorld);

            QFile library(u":/qtwebchannel/qwebchannel.js"_s);
            QString script;
            if (library.open(QIODevice::ReadOnly))
                script = QString::fromUtf8(library.readAll());
            script += QString::fromUtf8(captchaShim);
            QWebEngineScript injected;
            injected.setName(u"melvora-captcha-channel"_s);
            injected.setSourceCode(script);
            injected.setInjectionPoint(QWebEngineScript::DocumentCreation);
            injected.setWorldId(QWebEngineScript::MainWorld);
            injected.setRunsOnSubFrames(false);
            m_page->scripts().insert(injected);

            QObject::connect(
                m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo &info) {
                    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
                        return;
                    const LoadError error { info.errorCode(), info.errorString(), info.url() };
                    // Handled from the event loop: the handler may start the next load.
                    QMetaObject::invokeMethod(
                        m_page,
                        [this, error] {
                            if (onLoadError)
                                onLoadError(error);
                        },
                        Qt::QueuedConnection);
                });
            m_view->setPage(m_page);
        }

        ~CaptchaWebEngineView() override { delete m_view.data(); }

        QWidget *widget() const override { return m_view.data(); }

        void load(const QUrl &page) override
        {
            m_page->allowed = page;
            m_page->load(page);
        }

    private:
        QPointer<QWebEngineView> m_view;
        CaptchaPage *m_page = nullptr;
    };
}

extern "C" Q_DECL_EXPORT CaptchaWebView *melvora_create_captcha_web_view(QWidget *parent, QString *error)
{
    try {
        return new CaptchaWebEngineView(parent);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    } catch (...) {
        if (error)
            *error = u"unknown error"_s;
    }
    return nullptr;
}

#include "CaptchaWebEngineView.moc"
