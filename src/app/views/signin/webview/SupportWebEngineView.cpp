// The live chat's web view in the web view plugin: a page of the service
// that may talk back over the MelvoraCS channel, without windows,
// permissions or downloads.

#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "ChannelWebPage.h"
#include "melvora/MelvoraCsWebView.h"

using namespace Qt::StringLiterals;

namespace
{
    // The base class makes the view and the page; the constructor here limits what the page can
    // ask of the desktop and wires load results to the client's callbacks. Each connection has
    // m_page as its context, so it ends with the page.
    class SupportWebEngineView final : public webview::ChannelWebView<MelvoraCsWebView>
    {
    public:
        explicit SupportWebEngineView(QWidget *parent)
            : ChannelWebView(parent, u"MelvoraCS"_s)
        {
            QObject::connect(m_page->profile(), &QWebEngineProfile::downloadRequested, m_page,
                [](QWebEngineDownloadRequest *download) { download->cancel(); });
            QObject::connect(m_page, &QWebEnginePage::featurePermissionRequested, m_page,
                [page = m_page](const QUrl &origin, QWebEnginePage::Feature feature) {
                    page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
            m_page->settings()->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);

            QObject::connect(
                m_page, &QWebEnginePage::loadingChanged, m_page, [this](const QWebEngineLoadingInfo &info) {
                    // A start is not reported. Success leads to onPageFinished, the remaining
                    // states to onResourceError.
                    const QWebEngineLoadingInfo::LoadStatus status = info.status();
                    if (status == QWebEngineLoadingInfo::LoadStartedStatus)
                        return;
                    if (status == QWebEngineLoadingInfo::LoadSucceededStatus) {
                        // Copies the address, since info is a reference that counts only during
                        // the signal. The callback is tested when the posted call runs, as the
                        // client may set or clear it until then.
                        m_page->post([this, url = info.url()] {
                            if (onPageFinished)
                                onPageFinished(url);
                        });
                        return;
                    }
                    // A stopped load gets cancelledLoadCode in place of the engine's own code, so
                    // the client can tell it from a failed one.
                    const ResourceError error { status == QWebEngineLoadingInfo::LoadStoppedStatus ? cancelledLoadCode
                                                                                                   : info.errorCode(),
                        info.errorString(), info.url() };
                    m_page->post([this, error] {
                        if (onResourceError)
                            onResourceError(error);
                    });
                });
        }

        void load(const QUrl &page) override { m_page->load(page); }
        QUrl currentUrl() const override { return m_page->url(); }
    };
}

// C linkage keeps the name unmangled, so the plugin's entry can be looked up by name. On an
// exception the result is null and error, if given, holds the reason.
extern "C" Q_DECL_EXPORT MelvoraCsWebView *melvora_create_cs_web_view(QWidget *parent, QString *error)
{
    return webview::createView<MelvoraCsWebView, SupportWebEngineView>(parent, error);
}
