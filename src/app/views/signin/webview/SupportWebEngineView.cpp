// The live chat's web view in the web view plugin: a page of the service
// that may talk back over the MelvoraCS channel, without windows,
// permissions or downloads.

#include <QFile>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <exception>

#include "melvora/MelvoraCsWebView.h"

using namespace Qt::StringLiterals;

namespace
{
    // Until the channel is up, messages wait in the page.
    constexpr auto supportShim = R"JS(
(function () {
    var waiting = [];
    var channel = { postMessage: function (text) { waiting.push(String(text)); } };
    Object.defineProperty(window, 'MelvoraCS', { value: channel, writable: false, configurable: false });
    new QWebChannel(qt.webChannelTransport, function (web) {
        var bridge = web.objects.melvoraSupportBridge;
        channel.postMessage = function (text) { bridge.postMessage(String(text)); };
        waiting.forEach(function (text) { bridge.postMessage(text); });
        waiting = [];
    });
})();
)JS";

    class SupportBridge final : public QObject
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

    /// Opens no windows.
    class SupportPage final : public QWebEnginePage
    {
    public:
        using QWebEnginePage::QWebEnginePage;

    protected:
        QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    };

    class SupportWebEngineView final : public MelvoraCsWebView
    {
    public:
        explicit SupportWebEngineView(QWidget *parent)
            : m_view(new QWebEngineView(parent))
        {
            // Off the record, so nothing of the chat stays on disk.
            auto *profile = new QWebEngineProfile;
            m_page = new SupportPage(profile, m_view);
            profile->setParent(m_page);
            QObject::connect(profile, &QWebEngineProfile::downloadRequested, m_page,
                [](QWebEngineDownloadRequest *download) { download->cancel(); });
            QObject::connect(m_page, &QWebEnginePage::featurePermissionRequested, m_page,
                [page = m_page](const QUrl &origin, QWebEnginePage::Feature feature) {
                    page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
            QWebEngineSettings *settings = m_page->settings();
            settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
            settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
            settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
            settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
            settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
            settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
            settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);

            auto *channel = new QWebChannel(m_page);
            auto *bridge = new SupportBridge(m_page);
            bridge->deliver = [this](const QString &text) {
                if (onMessage)
                    onMessage(text);
            };
            channel->registerObject(u"melvoraSupportBridge"_s, bridge);
            m_page->setWebChannel(channel, QWebEngineScript::MainWorld);

            QFile library(u":/qtwebchannel/qwebchannel.js"_s);
            QString script;
            if (library.open(QIODevice::ReadOnly))
                script = QString::fromUtf8(library.readAll());
            script += QString::fromUtf8(supportShim);
            QWebEngineScript injected;
            injected.setName(u"melvora-support-channel"_s);
            injected.setSourceCode(script);
            injected.setInjectionPoint(QWebEngineScript::DocumentCreation);
            injected.setWorldId(QWebEngineScript::MainWorld);
            injected.setRunsOnSubFrames(false);
            m_page->scripts().insert(injected);

            QObject::connect(
                m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo &info) {
                    const QWebEngineLoadingInfo::LoadStatus status = info.status();
                    if (status == QWebEngineLoadingInfo::LoadStartedStatus)
                        return;
                    // Handled from the event loop: the handler may start the next load.
                    if (status == QWebEngineLoadingInfo::LoadSucceededStatus) {
                        const QUrl url = info.url();
                        QMetaObject::invokeMethod(
                            m_page,
                            [this, url] {
                                if (onPageFinished)
                                    onPageFinished(url);
                            },
                            Qt::QueuedConnection);
                        return;
                    }
                    const ResourceError error { status == QWebEngineLoadingInfo::LoadStoppedStatus ? cancelledLoadCode
                                                                                                   : info.errorCode(),
                        info.errorString(), info.url() };
                    QMetaObject::invokeMethod(
                        m_page,
                        [this, error] {
                            if (onResourceError)
                                onResourceError(error);
                        },
                        Qt::QueuedConnection);
                });
            m_view->setPage(m_page);
        }

        ~SupportWebEngineView() override { delete m_view.data(); }

        QWidget *widget() const override { return m_view.data(); }
        void load(const QUrl &page) override { m_page->load(page); }
        QUrl currentUrl() const override { return m_page->url(); }

    private:
        QPointer<QWebEngineView> m_view;
        SupportPage *m_page = nullptr;
    };
}

extern "C" Q_DECL_EXPORT MelvoraCsWebView *melvora_create_cs_web_view(QWidget *parent, QString *error)
{
    try {
        return new SupportWebEngineView(parent);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    } catch (...) {
        if (error)
            *error = u"unknown error"_s;
    }
    return nullptr;
}

#include "SupportWebEngineView.moc"
