// The web view plugin: the only code of the client that links the web engine.

#include <QWebEngineLoadingInfo>

#include "ChannelWebPage.h"
#include "views/signin/CaptchaWebView.h"

using namespace Qt::StringLiterals;

namespace
{
    // Compares scheme, host and port, filling in a missing port: https without a port matches
    // https on 443, but not on 8443. An invalid URL matches nothing, so until load() sets
    // m_allowed the main frame may go nowhere.
    bool captchaSameOrigin(const QUrl &a, const QUrl &b)
    {
        const auto defaultPort = [](const QUrl &url) { return url.scheme() == u"https"_s ? 443 : 80; };
        return a.isValid() && b.isValid() && a.scheme() == b.scheme()
            && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
    }

    class CaptchaWebEngineView final : public webview::ChannelWebView<CaptchaWebView>
    {
    public:
        explicit CaptchaWebEngineView(QWidget *parent)
            : ChannelWebView(parent, u"MelvoraCaptcha"_s)
        {
            // The top-level document stays on the panel origin.
            m_page->allowsMainFrame = [this](const QUrl &url) { return captchaSameOrigin(url, m_allowed); };
            QObject::connect(
                m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo &info) {
                    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus)
                        return;
                    const LoadError error { info.errorCode(), info.errorString(), info.url() };
                    // Queued so that the handler runs after the engine's signal has returned. The
                    // error is captured by value because info is valid only during the signal, and
                    // onLoadError is tested at delivery time.
                    m_page->post([this, error] {
                        if (onLoadError)
                            onLoadError(error);
                    });
                });
        }

        void load(const QUrl &page) override
        {
            // Must come before the load, since navigation checks compare against this origin.
            m_allowed = page;
            m_page->load(page);
        }

    private:
        QUrl m_allowed;
    };
}

// C linkage keeps the symbol name unmangled, so it can be looked up by this exact name.
extern "C" Q_DECL_EXPORT CaptchaWebView *melvora_create_captcha_web_view(QWidget *parent, QString *error)
{
    return webview::createView<CaptchaWebView, CaptchaWebEngineView>(parent, error);
}
