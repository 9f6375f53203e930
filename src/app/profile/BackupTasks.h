#pragma once

// Backup archives of the user's data and their restore: the database, the
// settings and the stored profile and script files; plus the scan for files
// that no stored profile or script owns any more.

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <tl/expected.hpp>

#include <functional>

#include "models/MigrationData.h"
#include "json/Json.h"

class AppLocalizations;
class AppPath;
class Clock;
class Database;
class Snowflake;

namespace BackupTasks
{
    /// Bounds on what a restore unpacks, so that a crafted archive cannot
    /// fill the disk.
    struct ArchiveLimits
    {
        qint64 maxEntries = 100'000;
        qint64 maxTotalBytes = qint64(2) << 30;
    };

    /// A file unpacked into the restore folder and where it belongs in the
    /// data folder.
    struct Placement
    {
        QString staged;
        QString target;

        bool operator==(const Placement &) const = default;
    };

    struct RestoreResult
    {
        MigrationData data;
        /// Archive entries that were not unpacked and legacy entries that
        /// were left out, with the reason.
        QStringList skipped;
        /// The profile and script files to put in place; nothing of the data
        /// folder has been written yet.
        QList<Placement> placements;
    };

    /// Packs a snapshot of `database`, `settings` (the settings JSON with
    /// "version") as "config.json", and the files under the profiles and
    /// scripts folders whose own name is in `fileNames`. Returns the path of
    /// the archive in the temporary folder; the caller moves or uploads it.
    QCoro::Task<tl::expected<QString, QString>> backupTask(
        Database &database, const AppPath &paths, Json settings, QStringList fileNames);

    /// Unpacks the data folder's "backup.zip" into the restore folder
    /// (emptied first) and reads it back: legacy archives are converted
    /// inside the restore folder, archives without a database give only the
    /// settings, otherwise the restored database is read on its own
    /// connection. Writes nothing outside the restore folder: the files to
    /// put in place come back as placements. Entries that would land outside
    /// the restore folder, links, and entries beyond `limits` are skipped and
    /// reported. An entry counts only when it reads to its declared size
    /// with a good checksum: a damaged entry fails the whole restore, naming
    /// it. An archive without "config.json" fails with the invalid-backup
    /// text of `l10n`. `ids` and `clock` serve the conversion of legacy
    /// archives.
    QCoro::Task<tl::expected<RestoreResult, QString>> restoreTask(const AppPath &paths, const AppLocalizations &l10n,
        Snowflake &ids, const Clock &clock, ArchiveLimits limits = {});

    /// Moves every staged file over its target, keeping the files it
    /// replaces in `asideDir`, then runs `commit`. When a move or `commit`
    /// fails, every target is put back as it was and the error is returned;
    /// the data folder then holds what it held before.
    QCoro::Task<tl::expected<void, QString>> placeRestoredFiles(QList<Placement> placements, QString asideDir,
        std::function<QCoro::Task<tl::expected<void, QString>>()> commit);

    /// Files in the profiles folder, the provider root and the scripts folder
    /// (not below them) whose name without extension is not the id of a
    /// stored profile or script.
    QCoro::Task<QStringList> shakingProfileTask(
        const AppPath &paths, QList<qint64> profileIds, QList<qint64> scriptIds);
}
