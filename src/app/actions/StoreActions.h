#pragma once

#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "enum/EnumTraits.h"
#include "enum/Enums.h"

/// The steps of a restore, in order; the points a test may stop the process at.
MELVORA_ENUM(RestoreStep, unpacked, journalWritten, filesPlaced, recordsWritten, committed, settingsWritten, cleaned)

class AppPath;
class AppLocalizations;
class Clock;
class Database;
class Debouncer;
class GlobalState;
class Preferences;
class Snowflake;

/// Saves the settings, removes files no profile or script owns, and wipes
/// all user data.
class StoreAction final
{
public:
    struct Dependencies
    {
        GlobalState &global;
        Preferences &preferences;
        Database &database;
        Debouncer &debouncer;
        const AppPath &paths;
        /// The core's deletion of a path; "" on success, else its message.
        std::function<QCoro::Task<QString>(QString)> coreDeleteFile;
        /// Starts the orderly exit.
        std::function<void()> exit;
        /// Saves the whole settings record now; the plain preferences write
        /// when empty.
        std::function<void()> saveNow {};
        /// Stops every pending and later settings save of the client.
        std::function<void()> dropPendingSaves {};
    };

    explicit StoreAction(Dependencies dependencies);

    void savePreferencesDebounce();
    /// Fails with the first deletion's error after all have run.
    QCoro::Task<tl::expected<void, QString>> shakingStore();
    /// Wipes preferences, the database and the profile files, then exits;
    /// a failing step ends it there.
    QCoro::Task<tl::expected<void, QString>> handleClear();

private:
    /// The core deletes only what lies inside the data directory.
    QCoro::Task<QString> deleteInsideData(QString path);

    Dependencies m_deps;
    bool m_cleared = false;
};

/// Packs all user data into an archive and restores one.
class BackupAction final
{
public:
    struct Dependencies
    {
        GlobalState &global;
        Preferences &preferences;
        Database &database;
        const AppPath &paths;
        Snowflake &ids;
        Clock &clock;
        /// Told each step of a restore as it is reached.
        std::function<void(RestoreStep)> stepReached {};
    };

    explicit BackupAction(Dependencies dependencies);

    /// The path of the finished archive.
    QCoro::Task<tl::expected<QString, QString>> backup();
    /// Restores the data folder's "backup.zip"; one restore at a time. All
    /// or nothing: a failed restore leaves the data folder, the database and
    /// the settings as they were, and a successful one has written all three
    /// before it returns; a client killed in between is settled at its next
    /// start (RestoreRecovery). The restore folder goes however it ends.
    /// Yields how many items of the archive were skipped; each is logged and
    /// the user is told their number.
    QCoro::Task<tl::expected<int, QString>> restore(RestoreOption option);

    [[nodiscard]] bool restoring() const { return m_restoring; }

private:
    QCoro::Task<tl::expected<int, QString>> restoreSteps(RestoreOption option);
    void reached(RestoreStep step) const;

    Dependencies m_deps;
    bool m_restoring = false;
};
