#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

/// `path` made absolute with every symbolic link resolved, also for a path
/// that does not exist yet: its nearest existing ancestor is resolved and the
/// rest appended. Empty when no ancestor resolves.
[[nodiscard]] QString canonicalEvenIfMissing(const QString &path);

/// The canonical form of `path` when it lies strictly inside `root`, both
/// resolved by canonicalEvenIfMissing; nothing otherwise. The one rule for
/// paths that must stay in the data directory or a folder of it.
[[nodiscard]] std::optional<QString> canonicalInside(const QString &root, const QString &path);

/// canonicalInside the data directory, which must exist; otherwise an error
/// naming the path. What the core is asked to delete goes through this first.
[[nodiscard]] tl::expected<QString, QString> confinedToDataDir(const QString &path, const QString &dataDir);
