#pragma once

#include <QDateTime>
#include <QString>

#include <tl/expected.hpp>

class AppPath;

/// The client's own temporary folder: "melvora-" and six random characters
/// in the temporary directory, private to the user, one per process. Files
/// that hold user data while they wait (a backup archive behind the save
/// dialog, a profile the core checks) live there and never loose in the
/// shared folder, where other users could read them. The process holds a
/// lock in it while it lives, so that a later start can tell the folders of
/// processes that are gone from those still in use.
namespace PrivateTemp
{
    /// The folder, made when missing (or when something removed it). Fails
    /// when it cannot be made.
    [[nodiscard]] tl::expected<QString, QString> folder(const AppPath &paths);

    /// A fresh name in the folder ("temp" and a unique text); the folder is
    /// made when missing, the file is not.
    [[nodiscard]] tl::expected<QString, QString> freshPath(const AppPath &paths);

    /// Whether `path` names a file directly in this process's folder.
    [[nodiscard]] bool holds(const AppPath &paths, const QString &path);

    /// What the start-up removed from the temporary directory.
    struct Cleared
    {
        /// Folders of processes that are gone.
        int folders = 0;
        /// Files older versions left loose.
        int files = 0;
    };

    /// At start: removes the user's own "melvora-" folders whose process is
    /// gone (its lock is free), and what older versions of the client left:
    /// folders without a lock and loose files named "temp" and a unique text,
    /// once they are more than an hour older than `now`, so that a copy of an
    /// older version still running keeps what it uses.
    Cleared clearLeftovers(const AppPath &paths, const QDateTime &now);
}
