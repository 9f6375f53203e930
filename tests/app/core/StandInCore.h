#pragma once

// The stand-in core of this build on the real IPC library, started in a
// temporary data directory, for integration tests.

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "RealIpcLibrary.h"
#include "Wait.h"
#include "core/CoreController.h"
#include "core/CoreEventManager.h"
#include "core/CoreService.h"
#include "platform/AppPath.h"
#include "platform/CommandRunner.h"

/// What a test keeps of the started core; the test owns every part.
struct StandInCoreParts
{
    const QTemporaryDir &root;
    CommandRunner &commands;
    CoreEventManager &bus;
    std::unique_ptr<AppPath> &paths;
    std::unique_ptr<CoreService> &service;
    std::unique_ptr<CoreController> &controller;
};

/// Data directories below `root`, the core service on `root`/core.sock with
/// the stand-in core, waited for until its IPC is ready, and the controller.
/// Call inside ASSERT_NO_FATAL_FAILURE.
inline void startStandInCore(const StandInCoreParts &parts)
{
    ASSERT_TRUE(parts.root.isValid());
    QDir().mkpath(parts.root.filePath(QStringLiteral("tmp")));
    parts.paths = std::make_unique<AppPath>(AppPath::Locations { parts.root.filePath(QStringLiteral("home")),
        parts.root.filePath(QStringLiteral("downloads")), parts.root.filePath(QStringLiteral("tmp")),
        parts.root.filePath(QStringLiteral("bin")) });
    parts.service = std::make_unique<CoreService>(CoreServiceDependencies { realIpcLibrary(),
        parts.root.filePath(QStringLiteral("core.sock")), standinCorePath(), &parts.commands, nullptr, &parts.bus });
    ASSERT_TRUE(TestWait::until([&] { return parts.service->transport().readySignal().isCompleted(); }));
    parts.controller = std::make_unique<CoreController>(*parts.service, *parts.service, *parts.paths);
}
