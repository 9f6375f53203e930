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

// Blocking steps of AppPath::provisionExternalCore, for a worker thread.
// `target` gets the copy, `target`.stamp the digest, `target`.new is the side file.

/// What provisioning has to do: bundleMissing, upToDate, or provisioned with
/// the digest to stamp (the copy is still to be made). When a copy is due,
/// a stale side file has been removed.
struct CoreProvisionPlan
{
    CoreProvisionResult result = CoreProvisionResult::bundleMissing;
    QString digest;
};
[[nodiscard]] tl::expected<CoreProvisionPlan, QString> planCoreProvision(
    const QString &bundledCore, const QString &target);

/// The platform's own copy of the shipped core to the side file.
[[nodiscard]] tl::expected<void, QString> copyCoreToSideFile(const QString &bundledCore, const QString &target);

/// Makes the side file the copy and stamps it: mode 755, data synced, renamed
/// over the copy, the rename synced, and only then the stamp written and
/// synced. A power loss can thus never leave a stamp vouching for a copy that
/// is not wholly on disk.
[[nodiscard]] tl::expected<void, QString> installCoreSideFile(const QString &target, const QString &digest);

/// Lower-case hexadecimal SHA-256 of a file, read as a stream.
[[nodiscard]] tl::expected<QString, QString> sha256OfFile(const QString &path);

/// The side file a provisioning copies to.
[[nodiscard]] QString coreSideFilePath(const QString &target);
