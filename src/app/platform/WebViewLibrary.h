#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QFunctionPointer>
#include <QString>

#include <tl/expected.hpp>

#include <memory>

class QWidget;

/// How the web engine reaches the network. A development build points the
/// pages at its panel's loopback gateway, like the client's own requests:
/// every name then resolves to the gateway and none is looked up outside the
/// machine, and the engine trusts the authorities the gateway's certificates
/// come from besides the system's.
struct WebEngineNetwork
{
    /// "host:port" of the gateway every page goes to (a CONNECT proxy that
    /// also takes TLS straight, by the name the client asks for); empty for
    /// the machine's own network.
    QString proxy;
    /// PEM certificate authorities a page's server may also chain to.
    QByteArray extraCaPem;

    bool operator==(const WebEngineNetwork &) const = default;
};

/// Sets how the web engine of this process reaches the network. The engine
/// reads it once, when the first view loads the plugin; later calls change
/// nothing for it.
void setWebEngineNetwork(WebEngineNetwork network);

/// The engine's command-line switches for `network`, after those already
/// `given` (as QTWEBENGINE_CHROMIUM_FLAGS holds them).
[[nodiscard]] QByteArray webEngineFlags(const QByteArray &given, const WebEngineNetwork &network);

/// The plugin's entry point that takes the extra certificate authorities.
inline constexpr auto webViewTrustEntryPoint = "melvora_set_web_view_trust";
using WebViewTrustEntry = void (*)(const QByteArray *pem);

/// Opens the web view plugin (from `libraryPath`, or beside the executable
/// and in ../lib) and resolves `entryPoint` in it. The plugin stays loaded
/// for the life of the process. The first load readies the process for the
/// engine: the network above, and, as root, the engine's sandbox off (the
/// engine refuses root with it on and ends the process).
[[nodiscard]] tl::expected<QFunctionPointer, QString> resolveWebViewEntry(
    const QString &libraryPath, const char *entryPoint);

/// Opens the plugin as resolveWebViewEntry does, but maps its libraries (the
/// web engine's, which take a while) off the UI thread, so a view made
/// afterwards is made without that wait. Completes on the UI thread; the
/// error when the plugin cannot be opened.
[[nodiscard]] QCoro::Task<tl::expected<void, QString>> openWebViewLibrary(QString libraryPath = {});

/// The error of a plugin entry point that made no view: its own text, or a
/// plain one when it gave none.
[[nodiscard]] QString webViewNotMade(const QString &error);

/// Makes a `View` through the plugin's `entryPoint`, a function taking the
/// parent and an error text to fill.
template <typename View>
[[nodiscard]] tl::expected<std::unique_ptr<View>, QString> makeWebView(
    QWidget *parent, const QString &libraryPath, const char *entryPoint)
{
    const tl::expected<QFunctionPointer, QString> resolved = resolveWebViewEntry(libraryPath, entryPoint);
    if (!resolved)
        return tl::unexpected(resolved.error());
    using Entry = View *(*)(QWidget *, QString *);
    const auto entry = reinterpret_cast<Entry>(*resolved);
    QString error;
    std::unique_ptr<View> view(entry(parent, &error));
    if (!view)
        return tl::unexpected(webViewNotMade(error));
    return view;
}
