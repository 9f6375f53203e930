#include "platform/WebViewLibrary.h"
#include "views/signin/CaptchaWebView.h"

using namespace Qt::StringLiterals;

tl::expected<std::unique_ptr<CaptchaWebView>, QString> loadCaptchaWebView(QWidget *parent, const QString &libraryPath)
{
    const tl::expected<QFunctionPointer, QString> resolved = resolveWebViewEntry(libraryPath, captchaWebViewEntryPoint);
    if (!resolved)
        return tl::unexpected(resolved.error());
    const auto entry = reinterpret_cast<CaptchaWebViewEntry>(*resolved);
    QString error;
    std::unique_ptr<CaptchaWebView> view(entry(parent, &error));
    if (!view)
        return tl::unexpected(error.isEmpty() ? u"the web view could not be created"_s : error);
    return view;
}
