#pragma once

#include <QFunctionPointer>
#include <QString>

#include <tl/expected.hpp>

#include <memory>

class QWidget;

/// Opens the web view plugin (from `libraryPath`, or beside the executable
/// and in ../lib) and resolves `entryPoint` in it. The plugin stays loaded
/// for the life of the process.
[[nodiscard]] tl::expected<QFunctionPointer, QString> resolveWebViewEntry(
    const QString &libraryPath, const char *entryPoint);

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
