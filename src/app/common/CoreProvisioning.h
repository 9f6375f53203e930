#pragma once

#include <QString>

#include <tl/expected.hpp>

/// Result of keeping a private copy of the core in step with the shipped one.
enum class CoreProvisionResult
{
    bundleMissing, ///< nothing shipped; nothing changed
    upToDate, ///< copy and stamp match the shipped core; nothing touched
    provisioned, ///< the copy and its stamp were (re)written
};

/// Blocking work of AppPath::provisionExternalCore, for a worker thread.
/// `target` gets the copy, `target`.stamp the digest, `target`.new is the side file.
[[nodiscard]] tl::expected<CoreProvisionResult, QString> provisionCoreFile(
    const QString &bundledCore, const QString &target);

/// Lower-case hexadecimal SHA-256 of a file, read as a stream.
[[nodiscard]] tl::expected<QString, QString> sha256OfFile(const QString &path);
