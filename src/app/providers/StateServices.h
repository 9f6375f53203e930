#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "common/CancelToken.h"
#include "enum/Enums.h"
#include "models/IpInfo.h"
#include "models/NavigationItem.h"
#include "models/Result.h"

class AppPath;
class Clock;
class CoreController;
class Database;
class Picker;
class Preferences;
class Snowflake;
struct Log;

/// What the state containers need of the rest of the process, handed to the
/// one state container by the composition root. Containers reach these through
/// StateRef::services(); absent entries make the operations that need them do
/// nothing, which tests of unrelated containers rely on.
struct StateServices
{
    Clock *clock = nullptr;
    Database *database = nullptr;
    Preferences *preferences = nullptr;
    CoreController *coreController = nullptr;
    /// Ids for the records read from the core's configuration.
    Snowflake *ids = nullptr;
    /// The data directory's paths and the save dialog of the log export.
    AppPath *paths = nullptr;
    Picker *picker = nullptr;
    /// The application's version and build ("1.2.0+45"), and the operating
    /// system's platform name and version text, for the log export's snapshot.
    QString appVersion;
    QString osPlatform = QStringLiteral("macos");
    QString osVersion;
    /// The application's log; without one, lines go to Qt's message handler.
    std::function<void(const QString &, LogLevel)> log;
    /// The public-IP lookup of the network detection.
    std::function<QCoro::Task<Result<IpInfo>>(CancelToken)> checkIp;
    /// The navigation table; the flag says whether the proxies page has content.
    std::function<QList<NavigationItem>(bool)> navigationItems;
    /// The persistent issue log that warnings and errors also go to.
    std::function<void(const Log &)> issueLog;
};
