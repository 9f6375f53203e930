#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

/// The embedded web view of the live chat. It lives in the web view plugin,
/// loaded when the chat first opens. The view reports what happened; the
/// panel decides what to trust.
class MelvoraCsWebView
{
public:
    struct ResourceError
    {
        int code = 0;
        QString description;
        QUrl url;
    };

    /// The engine's code for a load it dropped itself (a newer load replaced
    /// it): nothing failed.
    static constexpr int cancelledLoadCode = -3;

    virtual ~MelvoraCsWebView() = default;

    /// The view's widget, a child of the parent it was made under.
    [[nodiscard]] virtual QWidget *widget() const = 0;
    /// Loads `page` with a plain GET.
    virtual void load(const QUrl &page) = 0;
    /// The page shown now (the last committed top-level URL).
    [[nodiscard]] virtual QUrl currentUrl() const = 0;

    /// A page finished loading.
    std::function<void(const QUrl &)> onPageFinished;
    /// A load failed.
    std::function<void(const ResourceError &)> onResourceError;
    /// The page called MelvoraCS.postMessage(text).
    std::function<void(const QString &)> onMessage;
};

/// The plugin's entry point, by name.
inline constexpr auto melvoraCsWebViewEntryPoint = "melvora_create_cs_web_view";
using MelvoraCsWebViewEntry = MelvoraCsWebView *(*)(QWidget *parent, QString *error);
