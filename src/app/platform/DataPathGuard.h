#pragma once

#include <QString>

#include <tl/expected.hpp>

/// The canonical form of `path` when it lies strictly inside `dataDir`
/// (symbolic links resolved, also for a path that does not exist yet, whose
/// nearest existing ancestor is resolved); otherwise an error naming it.
/// What the core is asked to delete goes through this first.
[[nodiscard]] tl::expected<QString, QString> confinedToDataDir(const QString &path, const QString &dataDir);
