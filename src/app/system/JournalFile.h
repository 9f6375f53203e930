#pragma once

#include <optional>

#include <QString>

#include "json/JsonFwd.h"

class CommonPrint;

/// Small owner-only JSON files that record changes the client made to the
/// machine, so that a later run can undo them after a crash. Each write
/// replaces the whole file through a side file.
namespace JournalFile
{
    /// The stored object; nothing when there is no file. A file that is not a
    /// JSON object is set aside (see setAside) and gives nothing.
    [[nodiscard]] std::optional<Json> load(const QString &path, CommonPrint &print, const QString &what);

    /// Renames an untrustworthy file to "<path>.corrupt-<milliseconds>" and
    /// logs a warning, so it is kept for inspection but never acted on.
    void setAside(const QString &path, CommonPrint &print, const QString &what);

    /// Writes `document`, or removes the file when `document` is null.
    /// Failures are logged and reported.
    bool save(const QString &path, const Json &document, CommonPrint &print, const QString &what);
}
