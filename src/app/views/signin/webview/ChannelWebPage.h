#pragma once

#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <exception>
#include <functional>

class QWidget;

namespace webview
{
    /// Whether `chain` (leaf first) chains to one of the extra certificate
    /// authorities the client handed the plugin and names `host`.
    [[nodiscard]] bool chainsToExtraAuthority(const QList<QSslCertificate> &chain, const QString &host);

    /// A page of the service that opens no windows and reaches the client only
    /// through one window object (`window.<name>.postMessage(text)`).
    class ChannelWebPage final : public QWebEnginePage
    {
    public:
        /// Builds the page, off the record so nothing stays on disk, with
        /// scripts on and no file access, and shows it in `view`; what the page
        /// posts reaches `deliver` (through the handler of `acceptsMessage`).
        ChannelWebPage(QWebEngineView *view, const QString &channelName, std::function<void(const QString &)> deliver);

        /// Where set, the top-level document may only go where this allows, and
        /// messages count only while it allows the current address.
        std::function<bool(const QUrl &)> allowsMainFrame;

        /// Runs `call` from the event loop: the handler may start the next load.
        void post(std::function<void()> call);

    protected:
        bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
        QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    };

    /// The client's `Interface` of a web view over one channel page: what the
    /// page posts reaches the interface's onMessage, and the engine's view,
    /// made under `parent`, goes with this.
    template <typename Interface> class ChannelWebView : public Interface
    {
    public:
        ~ChannelWebView() override { delete m_view.data(); }

        QWidget *widget() const override { return m_view.data(); }

    protected:
        ChannelWebView(QWidget *parent, const QString &channelName)
            : m_view(new QWebEngineView(parent))
            , m_page(new ChannelWebPage(m_view, channelName, [this](const QString &text) {
                if (this->onMessage)
                    this->onMessage(text);
            }))
        {
        }

        QPointer<QWebEngineView> m_view;
        ChannelWebPage *m_page;
    };

    /// The plugin's entry points: no exception crosses into the client.
    template <typename Interface, typename View> Interface *createView(QWidget *parent, QString *error)
    {
        try {
            return new View(parent);
        } catch (const std::exception &e) {
            if (error)
                *error = QString::fromUtf8(e.what());
        } catch (...) {
            if (error)
                *error = QStringLiteral("unknown error");
        }
        return nullptr;
    }
}
