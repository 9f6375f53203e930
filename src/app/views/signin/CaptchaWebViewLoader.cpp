/*
 * Makes a captcha web view by passing its interface type and entry point name to the shared plugin
 * loader.
 */
#include "platform/WebViewLibrary.h"
#include "views/signin/CaptchaWebView.h"

tl::expected<std::unique_ptr<CaptchaWebView>, QString> loadCaptchaWebView(QWidget *parent, const QString &libraryPath)
{
    return makeWebView<CaptchaWebView>(parent, libraryPath, captchaWebViewEntryPoint);
}
