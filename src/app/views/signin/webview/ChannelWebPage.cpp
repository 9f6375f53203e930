// The page both web views of the plugin show: the window channel, the
// settings and what the page may open.

#include "ChannelWebPage.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace webview
{
    namespace
    {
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
            if (deliver && (!allowsMainFrame || allowsMainFrame(url())))
                deliver(text);
        };
        channel->registerObject(u"melvoraBridge"_s, bridge);
        setWebChannel(channel, QWebEngineScript::MainWorld);

        QFile library(u":/qtwebchannel/qwebchannel.js"_s);
        QString script;
        if (library.open(QIODevice::ReadOnly))
            script = QString::fromUtf8(library.readAll());
        script += QString::fromUtf8(channelShim).arg(channelName);
        QWebEngineScript injected;
        injected.setName(u"melvora-channel"_s);
        injected.setSourceCode(script);
        injected.setInjectionPoint(QWebEngineScript::DocumentCreation);
        injected.setWorldId(QWebEngineScript::MainWorld);
        injected.setRunsOnSubFrames(false);
        scripts().insert(injected);
        view->setPage(this);
    }

    void ChannelWebPage::post(std::function<void()> call)
    {
        QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
    }

    bool ChannelWebPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame)
    {
        return !isMainFrame || !allowsMainFrame || allowsMainFrame(url);
    }
}

#include "ChannelWebPage.moc"
