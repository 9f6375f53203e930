/*
 * Stands in for the application's shell in the manager tests: each call adds one string to a list
 * that a test compares with what it expects, and nothing else happens.
 */
#pragma once

#include <QStringList>

#include "manager/ShellActions.h"

/// Records every shell action by name.
class FakeShellActions final : public ShellActions
{
public:
    // A QCoro task starts running when it is called, so the entry is there even before the caller
    // awaits it.
    QCoro::Task<> handleBackOrExit() override
    {
        calls << QStringLiteral("backOrExit");
        co_return;
    }
    QCoro::Task<> handleExit() override
    {
        calls << QStringLiteral("exit");
        co_return;
    }
    void savePreferencesDebounce() override { calls << QStringLiteral("save"); }
    void showWindow() override { calls << QStringLiteral("show"); }
    void updateVisible() override { calls << QStringLiteral("visible"); }
    void updateStart() override { calls << QStringLiteral("start"); }
    void updateSpeedStatistics() override { calls << QStringLiteral("speed"); }
    void changeMode(Mode mode) override { calls << QStringLiteral("mode ") + enumName(mode); }
    void updateMode() override { calls << QStringLiteral("nextMode"); }
    void selectProxy(const QString &group, const QString &proxy) override
    {
        // The arguments become part of the entry, for example "select Auto/Direct" for group Auto
        // and proxy Direct.
        calls << QStringLiteral("select ") + group + u'/' + proxy;
    }
    void updateTun() override { calls << QStringLiteral("tun"); }
    void updateSystemProxy() override { calls << QStringLiteral("proxy"); }
    void updateAutoLaunch() override { calls << QStringLiteral("launch"); }
    void copyText(const QString &text) override { calls << QStringLiteral("copy ") + text; }

    QStringList calls;
};
