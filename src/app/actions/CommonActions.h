#pragma once

#include <QObject>
#include <QSizeF>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "models/Traffic.h"
#include "json/JsonFwd.h"

class Clock;
class ClockTimer;
class GlobalState;
class SetupAction;

/// The connection figures of the tick and the toggles of the tray and hot keys.
class CommonAction final
{
public:
    struct Dependencies
    {
        GlobalState &global;
        Clock &clock;
        /// The session's start, nothing while disconnected.
        std::function<std::optional<QDateTime>()> startTime;
        /// Connects (true) or disconnects (false).
        std::function<QCoro::Task<>(bool)> updateStatus;
        /// The core's current and total traffic.
        std::function<QCoro::Task<tl::expected<Traffic, QString>>(bool onlyProxy)> traffic {};
        std::function<QCoro::Task<tl::expected<Traffic, QString>>(bool onlyProxy)> totalTraffic {};
        /// The update manifest's answer: nothing when no newer version,
        /// {"__net_error__": true} when it could not be read.
        std::function<QCoro::Task<std::optional<Json>>()> checkForUpdate {};
        /// Opens the in-app updater for a download (SHA-256 when known);
        /// without it the download page opens instead.
        std::function<void(QString url, QString version, std::optional<QString> sha256)> openUpdateSheet {};
        /// Opens the download page in the browser.
        std::function<void()> openDownloadPage {};
    };

    explicit CommonAction(Dependencies dependencies);
    /// What it was given, for the composition's check of its hooks.
    [[nodiscard]] const Dependencies &dependencies() const { return m_deps; }

    void updateRunTime();
    QCoro::Task<> updateTraffic();
    void updateSpeedStatistics();
    void updateStart();
    void updateMode();
    QCoro::Task<> manualCheckUpdate();
    /// Shows the outcome of an update check and offers a newer version.
    QCoro::Task<> checkUpdateResultHandle(std::optional<Json> answer);

private:
    Dependencies m_deps;
};

/// The orderly exit and the window and transport toggles.
class SystemAction final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SystemAction)

public:
    /// Steps of the exit and the window; an empty one is skipped.
    struct Hooks
    {
        std::function<QCoro::Task<>()> restoreDns {};
        std::function<QCoro::Task<>()> restoreSystemProxy {};
        std::function<QCoro::Task<>()> destroyTray {};
        std::function<QCoro::Task<>()> closeWindow {};
        /// Shuts the core down and closes its transport.
        std::function<QCoro::Task<>()> destroyCore {};
        /// Writes pending settings to disk.
        std::function<void()> flushSettings {};
        /// Saves the whole settings record now.
        std::function<void()> saveSettings {};
        /// Ends the process with this code.
        std::function<void(int)> endProcess {};
        std::function<void()> hideWindow {};
        std::function<void()> showWindow {};
        std::function<std::optional<bool>()> windowVisible {};
        std::function<std::optional<QString>()> localIpAddress {};
        /// Rebuilds the tray menu; empty without a tray.
        std::function<void()> updateTray {};
    };

    struct Dependencies
    {
        GlobalState &global;
        Clock &clock;
        SetupAction *setup = nullptr;
        Hooks hooks {};
    };

    static constexpr std::chrono::seconds exitWatchdog { 3 };

    explicit SystemAction(Dependencies dependencies, QObject *parent = nullptr);
    /// What it was given, for the composition's check of its hooks.
    [[nodiscard]] const Dependencies &dependencies() const { return m_deps; }
    ~SystemAction() override;

    /// Ends the process with code 0 after the clean-up, or after 3 s when a
    /// step hangs. Calling it again only arms another watchdog.
    QCoro::Task<> handleExit();
    QCoro::Task<> handleBackOrExit();
    void updateAutoLaunch();
    void updateSystemProxy();
    void updateTun();
    void updateVisible();
    QCoro::Task<> updateLocalIp();
    void updateTray();

    [[nodiscard]] bool exited() const { return m_exited; }

private:
    void exitNow();

    Dependencies m_deps;
    std::vector<std::unique_ptr<ClockTimer>> m_watchdogs;
    bool m_exited = false;
};
