#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "melvora/MelvoraAuth.h"

class Clock;
class ClockTimer;
class GlobalState;
class Preferences;

/// What a web sign-in link needs of the service session.
class WebLoginSession
{
public:
    virtual ~WebLoginSession() = default;

    /// The stored session is still being restored.
    [[nodiscard]] virtual bool restoring() const = 0;
    /// The e-mail of the signed-in account; nothing unless signed in with a token.
    [[nodiscard]] virtual std::optional<QString> signedInEmail() const = 0;
    [[nodiscard]] virtual bool signedInWithToken() const = 0;
    /// The error text the last sign-in left.
    [[nodiscard]] virtual std::optional<QString> errorText() const = 0;
    virtual QCoro::Task<MelvoraWebLoginPeek> peekWebLogin(QString code) = 0;
    virtual QCoro::Task<bool> loginWithToken(QString token) = 0;
};

/// The session as the service's sign-in notifier publishes it.
class MelvoraWebLoginSession final : public WebLoginSession
{
public:
    explicit MelvoraWebLoginSession(MelvoraAuthNotifier &auth);

    [[nodiscard]] bool restoring() const override;
    [[nodiscard]] std::optional<QString> signedInEmail() const override;
    [[nodiscard]] bool signedInWithToken() const override;
    [[nodiscard]] std::optional<QString> errorText() const override;
    QCoro::Task<MelvoraWebLoginPeek> peekWebLogin(QString code) override;
    QCoro::Task<bool> loginWithToken(QString token) override;

private:
    MelvoraAuthNotifier &m_auth;
};

/// What the client does once its first frame is up and until it ends: the
/// start-up after the first frame, the 20-minute profile updates, the app
/// links, the reaction to connectivity changes and the shutdown.
class AppLifecycle final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppLifecycle)

public:
    /// The steps of other objects; an empty one is skipped.
    struct Hooks
    {
        std::function<void()> updateTray {};
        std::function<QCoro::Task<>()> autoUpdateProfiles {};
        std::function<void()> cleanupUpdateLeftovers {};
        /// Brings launch at login in line with the setting.
        std::function<void()> updateAutoLaunch {};
        std::function<void()> showWindow {};
        std::function<void()> hideWindow {};
        /// Starts the core; whether its connection is up.
        std::function<QCoro::Task<bool>()> connectCore {};
        std::function<QCoro::Task<>()> initCore {};
        /// Connects or only applies the current profile, as the settings say.
        std::function<QCoro::Task<>()> initStatus {};
        std::function<void()> checkPermissions {};
        /// Starts the orderly exit.
        std::function<void()> handleExit {};
        std::function<QCoro::Task<>(QString url)> addProfileFromUrl {};
        std::function<void()> updateLocalIp {};
        std::function<void()> stopLinks {};
        std::function<QCoro::Task<>()> destroyCore {};
    };

    struct Dependencies
    {
        GlobalState &global;
        Clock &clock;
        Preferences &preferences;
        /// The preferences store's file.
        QString preferencesFile;
        /// Nothing when the client has no service session.
        WebLoginSession *session = nullptr;
        Hooks hooks {};
    };

    static constexpr std::chrono::minutes autoUpdateInterval { 20 };

    explicit AppLifecycle(Dependencies dependencies, QObject *parent = nullptr);
    /// What it was given, for the composition's check of its hooks.
    [[nodiscard]] const Dependencies &dependencies() const { return m_deps; }
    ~AppLifecycle() override;

    /// Tray, first profile update, launch at login and the window; then the
    /// preferences check, the core and the start-up connection, in order.
    /// False when start-up stopped (unusable preferences, no core).
    QCoro::Task<bool> postFrameStartup();
    /// True when the preferences store opened; otherwise offers to delete its
    /// file and starts the exit either way.
    QCoro::Task<bool> handleFailedPreference();
    /// The service session, once there is one.
    void setSession(WebLoginSession *session) { m_deps.session = session; }
    /// One pass 20 minutes after the previous one ended.
    void armAutoUpdate();
    [[nodiscard]] bool autoUpdateArmed() const { return m_autoUpdateTimer != nullptr; }

    /// Adds the profile of an install-config link once the user agreed.
    QCoro::Task<> onInstallConfig(QString url);
    /// Signs in with the code of a web sign-in link; one link at a time.
    QCoro::Task<> onWebLogin(QString code);
    void onConnectivityChanged(const QStringList &kinds);
    /// Stops links and the timer, shuts the core down, then exits.
    QCoro::Task<> dispose();

private:
    QCoro::Task<> webLoginSteps(QString code);
    QCoro::Task<> runAutoUpdateAndRearm();

    Dependencies m_deps;
    std::unique_ptr<ClockTimer> m_autoUpdateTimer;
    bool m_lastHadVpn = false;
    bool m_webLoginBusy = false;
};
