#pragma once

#include <QString>

#include <tl/expected.hpp>

/// Paths the core may touch: everything it writes or deletes lies inside its
/// home directory. Links are resolved, so one cannot lead outside.
namespace HomePaths
{
    /// The absolute path with every link in it resolved, dangling ones
    /// included; the empty text when a link cannot be read or links loop.
    [[nodiscard]] QString resolve(const QString &absolutePath);

    /// The path (relative ones against home) resolved and strictly inside home.
    [[nodiscard]] tl::expected<QString, QString> confine(const QString &path, const QString &homeDir);

    /// Like confine, but the last component is kept as it is (not followed
    /// when it is a link), for operations on the entry itself.
    [[nodiscard]] tl::expected<QString, QString> confineEntry(const QString &path, const QString &homeDir);
}
