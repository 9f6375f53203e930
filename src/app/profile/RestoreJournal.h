#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <optional>

#include "json/Json.h"

class AppPath;
class Preferences;

/// What a restore is about to change in the data folder, written into the
/// restore folder before it changes anything. A restore is all or nothing,
/// settings included: until the journal is committed, a client killed
/// halfway through rolls everything back at its next start (the previous
/// files from their place aside, the database from its snapshot; the
/// settings were not written yet); once committed, the next start writes the
/// restored settings and only clears up.
struct RestoreJournal
{
    /// A restored file: from the restore folder to its place, with the file
    /// it replaces kept aside.
    struct Entry
    {
        QString staged;
        QString target;
        QString aside;
        bool hadTarget = false;

        bool operator==(const Entry &) const = default;
    };

    QList<Entry> entries;
    /// The database as it was before the restore; gone once nothing needs
    /// it (the restore failed before writing the database, or it was put
    /// back).
    QString databaseSnapshot;
    /// The settings record the restore writes; none when it keeps them.
    std::optional<Json> settings;
    bool committed = false;

    bool operator==(const RestoreJournal &) const = default;

    /// "journal.json" in the restore folder.
    [[nodiscard]] static QString path(const AppPath &paths);
    /// Nothing when there is no journal; an error when it cannot be read.
    [[nodiscard]] static tl::expected<std::optional<RestoreJournal>, QString> load(const QString &path);
    /// Written whole or not at all.
    [[nodiscard]] tl::expected<void, QString> save(const QString &path) const;
};

namespace RestoreRecovery
{
    /// Puts every entry's target back as it was before the restore, latest
    /// first; the targets that could not be put back.
    [[nodiscard]] QStringList undoEntries(const QList<RestoreJournal::Entry> &entries);

    /// Replaces the database file (and its SQLite side files) with the
    /// snapshot. Only while no connection has the database open.
    [[nodiscard]] tl::expected<void, QString> restoreDatabaseFile(const QString &snapshot, const QString &database);

    /// At start, once the single-instance lock is held and before anything
    /// reads the settings or opens the database: finishes a committed
    /// restore (its settings are written) or rolls back one cut short, then
    /// removes the restore folder; a roll-back that cannot be completed keeps
    /// the folder for the next start. What it did is logged.
    void recover(const AppPath &paths, Preferences &preferences);
}
