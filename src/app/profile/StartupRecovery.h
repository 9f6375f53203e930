#pragma once

#include <QDateTime>

#include <QCoroTask>

class AppPath;
class Database;
class Preferences;

/// What the client settles at start, once it holds the single-instance lock
/// and before anything reads the settings or opens the database: a restore
/// and the profile updates that a killed client left halfway are finished or
/// rolled back, then the restore folder, the client's private temporary
/// folder and what older versions left in the shared one are cleared.
namespace StartupRecovery
{
    /// Never fails; what it did is logged.
    [[nodiscard]] QCoro::Task<> run(const AppPath &paths, Preferences &preferences, Database &database, QDateTime now);
}
