#pragma once

#include <QList>
#include <QString>

#include <functional>

#include "enum/Enums.h"
#include "models/NavigationItem.h"

class Clock;
class CoreController;
class Database;
class Preferences;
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
    /// The application's log; without one, lines go to Qt's message handler.
    std::function<void(const QString &, LogLevel)> log;
    /// The navigation table; the flag says whether the proxies page has content.
    std::function<QList<NavigationItem>(bool)> navigationItems;
    /// The persistent issue log that warnings and errors also go to.
    std::function<void(const Log &)> issueLog;
};
