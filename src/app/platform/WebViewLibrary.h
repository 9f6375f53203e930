#pragma once

#include <QFunctionPointer>
#include <QString>

#include <tl/expected.hpp>

/// Opens the web view plugin (from `libraryPath`, or beside the executable
/// and in ../lib) and resolves `entryPoint` in it. The plugin stays loaded
/// for the life of the process.
[[nodiscard]] tl::expected<QFunctionPointer, QString> resolveWebViewEntry(
    const QString &libraryPath, const char *entryPoint);
