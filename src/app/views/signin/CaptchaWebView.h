#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include <tl/expected.hpp>

class QWidget;

/// The embedded web view of the security check. The web engine lives in a
/// plugin that is loaded only when a check opens, so a client that never
/// shows one never loads it.
class CaptchaWebView
{
public:
    struct LoadError
    {
        /// The engine's network error code (-3 for a load the view cancelled itself).
        int code = 0;
        QString description;
        QUrl url;
    };

    /// net::ERR_ABORTED: the view dropped a load itself, nothing failed.
    static constexpr int abortedLoadCode = -3;

    virtual ~CaptchaWebView() = default;

    /// The view's widget, a child of the parent it was made under.
    [[nodiscard]] virtual QWidget *widget() const = 0;
    /// Loads `page`. Only pages of its origin may then load as the top-level
    /// document, and only they may post messages.
    virtual void load(const QUrl &page) = 0;

    /// A top-level load failed.
    std::function<void(const LoadError &)> onLoadError;
    /// The page called MelvoraCaptcha.postMessage(text).
    std::function<void(const QString &)> onMessage;
};

using CaptchaWebViewFactory = std::function<tl::expected<std::unique_ptr<CaptchaWebView>, QString>(QWidget *parent)>;

/// The plugin's entry point, by name.
inline constexpr auto captchaWebViewEntryPoint = "melvora_create_captcha_web_view";
using CaptchaWebViewEntry = CaptchaWebView *(*)(QWidget *parent, QString *error);

/// Loads the web view plugin (next to the executable, or in ../lib from it,
/// unless `libraryPath` is given) and makes a view under `parent`.
[[nodiscard]] tl::expected<std::unique_ptr<CaptchaWebView>, QString> loadCaptchaWebView(
    QWidget *parent, const QString &libraryPath = {});
