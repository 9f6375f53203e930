// The web view plugin: the only code of the client that links the web engine.

#include <QPointer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include "ChannelWebPage.h"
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

    class CaptchaWebEngineView final : public CaptchaWebView
    {
    public:
        explicit CaptchaWebEngineView(QWidget *parent)
            : m_view(new QWebEngineView(parent))
        {
            m_page = new webview::ChannelWebPage(m_view, u"MelvoraCaptcha"_s, [this](const QString &text) {
                if (onMessage)
                    onMessage(text);
            });
            // The top-level document stays on the panel origin.
            m_page->allowsMainFrame = [this](const QUrl &url) { return captchaSameOrigin(url, m_allowed); };
            QObject::connect(
                m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo &info) {
                    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
                        return;
                    const LoadError error { info.errorCode(), info.errorString(), info.url() };
                    m_page->post([this, error] {
                        if (onLoadError)
                            onLoadError(error);
                    });
                });
        }

        ~CaptchaWebEngineView() override { delete m_view.data(); }

        QWidget *widget() const override { return m_view.data(); }

        void load(const QUrl &page) override
        {
            m_allowed = page;
            m_page->load(page);
        }

    private:
        QPointer<QWebEngineView> m_view;
        webview::ChannelWebPage *m_page = nullptr;
        QUrl m_allowed;
    };
}

extern "C" Q_DECL_EXPORT CaptchaWebView *melvora_create_captcha_web_view(QWidget *parent, QString *error)
{
    return webview::createView<CaptchaWebView, CaptchaWebEngineView>(parent, error);
}
