/*
 * Builds the process-wide instances in two stages, split by the single-instance lock. The
 * constructor fills the members that need no lock; acquireLock() then tries the lock and lets
 * createRest() fill the remaining pointers, which are null until that point. Several of the later
 * objects take earlier ones by reference, so the order inside createRest() follows their
 * dependencies.
 */
#include "AppRoot.h"

#include <QDir>
#include <QFileInfo>

#include "common/Clock.h"
#include "common/Debouncer.h"
#include "common/Snowflake.h"
#include "common/Throttler.h"
#include "core/CoreController.h"
#include "core/CoreService.h"
#include "core/NativeIpcLib.h"
#include "database/Database.h"
#include "network/Request.h"
#include "platform/SingleInstanceLock.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

// The paths are built from m_options because `options` has been moved from by then; m_options must
// stay declared before m_paths.
AppRoot::AppRoot(Options options)
    : m_options(std::move(options))
    , m_paths(m_options.locations)
    , m_lock(std::make_unique<SingleInstanceLock>(m_paths.lockFilePath()))
    , m_snowflake(std::make_unique<Snowflake>(Clock::system()))
    , m_debouncer(std::make_unique<Debouncer>(Clock::system()))
    , m_throttler(std::make_unique<Throttler>(Clock::system()))
{
}

// The members go in reverse declaration order, which is the reverse order of
// creation.
AppRoot::~AppRoot() = default;

bool AppRoot::acquireLock()
{
    // A repeated call succeeds without building anything again, so references handed out earlier
    // stay valid.
    if (isStarted())
        return true;
    // On a first launch the folder may be missing, and no lock file can be created in it then.
    QDir().mkpath(QFileInfo(m_paths.lockFilePath()).absolutePath());
    if (!m_lock->acquire())
        return false;
    createRest();
    return true;
}

void AppRoot::createRest()
{
    Clock &clock = Clock::system();
    m_preferences = std::make_unique<Preferences>(m_paths.sharedPreferencesPath());
    m_database = std::make_unique<Database>(m_paths.databasePath());
    m_request = std::make_unique<Request>();

    // The library must be ready before the core service starts its server.
    m_ipcLib = m_options.ipcLibraryPath.isEmpty() ? std::make_unique<NativeIpcLib>()
                                                  : std::make_unique<NativeIpcLib>(m_options.ipcLibraryPath);
    // A failure is recorded, not returned: the core objects are still built and isStarted()
    // becomes true, so callers check ipcLibError() or isInitialized() before relying on the core.
    if (const auto ready = m_ipcLib->init(); !ready) {
        m_ipcLibError = u"Native IPC library unavailable: "_s + ready.error().message;
        m_print.log(m_ipcLibError, LogLevel::error);
    }
    m_coreService = std::make_unique<CoreService>(CoreService::Dependencies {
        .backend = *m_ipcLib,
        .socketPath = m_options.coreSocketPath,
        .corePath = m_paths.corePath(),
        .commands = nullptr,
        .clock = &clock,
        .events = nullptr,
    });
    // Made last, because isStarted() tests this pointer. The one service fills both of the
    // controller's first two parameters.
    m_coreController = std::make_unique<CoreController>(*m_coreService, *m_coreService, m_paths);
}

Preferences &AppRoot::preferences()
{
    Q_ASSERT(m_preferences);
    return *m_preferences;
}

Database &AppRoot::database()
{
    Q_ASSERT(m_database);
    return *m_database;
}

Request &AppRoot::request()
{
    Q_ASSERT(m_request);
    return *m_request;
}

NativeIpcLib &AppRoot::ipcLib()
{
    Q_ASSERT(m_ipcLib);
    return *m_ipcLib;
}

CoreService &AppRoot::coreService()
{
    Q_ASSERT(m_coreService);
    return *m_coreService;
}

CoreController &AppRoot::coreController()
{
    Q_ASSERT(m_coreController);
    return *m_coreController;
}
