#pragma once

// Backup archives of the user's data and their restore: the database, the
// settings and the stored profile and script files; plus the scan for files
// that no stored profile or script owns any more.

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <tl/expected.hpp>

#include "models/MigrationData.h"
#include "profile/RestoreJournal.h"
#include "json/Json.h"

class AppLocalizations;
class AppPath;
class Clock;
class Database;
class Snowflake;

namespace BackupTasks
{
    /// Bounds on what a restore unpacks, so that a crafted archive cannot
    /// fill the disk. An entry is judged by the size it declares, before
    /// anything of it is written (and read no further than that size).
    struct ArchiveLimits
    {
        qint64 maxEntries = 100'000;
        qint64 maxTotalBytes = qint64(2) << 30;
        /// The database holds rows (profiles, rules, groups), never the
        /// profiles' bodies.
        qint64 maxDatabaseBytes = qint64(256) << 20;
        /// One settings record.
        qint64 maxSettingsBytes = qint64(4) << 20;
        /// A profile or a script, and any other entry.
        qint64 maxFileBytes = qint64(128) << 20;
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
    /// the archive in the client's private temporary folder; the caller
    /// moves or uploads it.
    QCoro::Task<tl::expected<QString, QString>> backupTask(
        Database &database, const AppPath &paths, Json settings, QStringList fileNames);

    /// A consistent copy of the database at `path` (which must not exist),
    /// taken on the database's own thread while the client goes on writing.
    QCoro::Task<tl::expected<void, QString>> snapshotDatabase(Database &database, QString path);

    /// Unpacks the data folder's "backup.zip" into the restore folder
    /// (emptied first) and reads it back: legacy archives are converted
    /// inside the restore folder, archives without a database give only the
    /// settings, otherwise the restored database is read on its own
    /// connection. Writes nothing outside the restore folder: the files to
    /// put in place come back as placements. Entries that would land outside
    /// the restore folder, links, and entries beyond `limits` are skipped and
    /// reported; a database or settings entry beyond its bound fails the
    /// restore instead. An entry counts only when it reads to its declared
    /// size with a good checksum: a damaged entry fails the whole restore,
    /// naming it. An archive without "config.json" fails with the
    /// invalid-backup text of `l10n`. `ids` and `clock` serve the conversion
    /// of legacy archives. What a failed restore unpacked stays in the
    /// restore folder; the caller removes it.
    QCoro::Task<tl::expected<RestoreResult, QString>> restoreTask(const AppPath &paths, const AppLocalizations &l10n,
        Snowflake &ids, const Clock &clock, ArchiveLimits limits = {});

    /// Puts every entry's staged file in place, the file it replaces moved
    /// to the entry's place aside. When one cannot be placed, every target
    /// is put back as it was and the error is returned (with the targets
    /// that could not be put back, which the journal then still knows).
    QCoro::Task<tl::expected<void, QString>> placeEntries(QList<RestoreJournal::Entry> entries);

    /// Files in the profiles folder, the provider root and the scripts folder
    /// (not below them) whose name without extension is not the id of a
    /// stored profile or script.
    QCoro::Task<QStringList> shakingProfileTask(
        const AppPath &paths, QList<qint64> profileIds, QList<qint64> scriptIds);
}
