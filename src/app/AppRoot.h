#pragma once

#include <memory>
#include <optional>

#include <QString>

#include "common/CommonPrint.h"
#include "platform/AppPath.h"

class CoreController;
class CoreService;
class Database;
class Debouncer;
class NativeIpcLib;
class Preferences;
class Request;
class SingleInstanceLock;
class Snowflake;
class Throttler;

/// Where the composition root's instances keep their files.
struct AppRootOptions
{
    AppPath::Locations locations = AppPath::systemLocations();
    /// The core's socket; empty: the platform's.
    QString coreSocketPath;
    /// The native IPC library; empty: looked for beside the application.
    QString ipcLibraryPath;
};

/// Creates the process's single instances and hands them out; nothing else
/// creates them. The entry point makes one root for the process; tests make
/// their own on temporary folders.
///
/// Created in this order and destroyed in the reverse one:
///  1. CommonPrint (and installed as appLog()'s logger)
///  2. AppPath
///  3. SingleInstanceLock (on AppPath's lock file; taken by acquireLock())
///  4. Snowflake
///  5. Debouncer
///  6. Throttler
///  7. Preferences (AppPath's shared preferences file)
///  8. Database (AppPath's database file, opened on first use)
///  9. Request
/// 10. NativeIpcLib
/// 11. CoreService (on NativeIpcLib and AppPath's core executable)
/// 12. CoreController (on CoreService and AppPath)
/// 1-6 exist from construction and touch no file but the data folder, so a
/// second copy of the client can check the lock and leave no trace;
/// acquireLock() creates 7-12 once the lock is held (the core service takes
/// over the core's socket).
class AppRoot final
{
    Q_DISABLE_COPY_MOVE(AppRoot)

public:
    using Options = AppRootOptions;

    explicit AppRoot(Options options = {});
    ~AppRoot();

    /// Takes the single-instance lock and, once held, creates the rest. False,
    /// creating nothing, while another copy of the client holds the lock.
    [[nodiscard]] bool acquireLock();
    /// Whether acquireLock() succeeded; the accessors below need it.
    [[nodiscard]] bool isStarted() const { return m_coreController != nullptr; }

    [[nodiscard]] CommonPrint &print() { return m_print; }
    [[nodiscard]] AppPath &paths() { return m_paths; }
    [[nodiscard]] SingleInstanceLock &lock() { return *m_lock; }
    [[nodiscard]] Snowflake &snowflake() { return *m_snowflake; }
    [[nodiscard]] Debouncer &debouncer() { return *m_debouncer; }
    [[nodiscard]] Throttler &throttler() { return *m_throttler; }

    // Only once acquireLock() has succeeded:
    [[nodiscard]] Preferences &preferences();
    [[nodiscard]] Database &database();
    [[nodiscard]] Request &request();
    [[nodiscard]] NativeIpcLib &ipcLib();
    /// Why the native IPC library could not be opened; empty once it is ready.
    [[nodiscard]] const QString &ipcLibError() const { return m_ipcLibError; }
    [[nodiscard]] CoreService &coreService();
    [[nodiscard]] CoreController &coreController();

private:
    void createRest();

    Options m_options;
    // Members are destroyed in reverse declaration order: keep this list in
    // the order above.
    CommonPrint m_print;
    AppLogTarget m_logTarget { m_print };
    AppPath m_paths;
    std::unique_ptr<SingleInstanceLock> m_lock;
    std::unique_ptr<Snowflake> m_snowflake;
    std::unique_ptr<Debouncer> m_debouncer;
    std::unique_ptr<Throttler> m_throttler;
    std::unique_ptr<Preferences> m_preferences;
    std::unique_ptr<Database> m_database;
    std::unique_ptr<Request> m_request;
    std::unique_ptr<NativeIpcLib> m_ipcLib;
    QString m_ipcLibError;
    std::unique_ptr<CoreService> m_coreService;
    std::unique_ptr<CoreController> m_coreController;
};
