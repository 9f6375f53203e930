#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>

#include "common/OwnerLifetime.h"
#include "enum/Enums.h"
#include "melvora/RouteLoadGuard.h"
#include "models/PatchClashConfig.h"
#include "models/Profile.h"
#include "models/Result.h"
#include "models/Script.h"
#include "models/SetupState.h"

class Clock;
class ClockTimer;
class CoreAction;
class CorePort;
class Debouncer;
class GlobalState;
class MelvoraCustomNodesFile;
class ProxiesAction;
class TunPlatform;

/// The final core configuration: its YAML text and that text's MD5.
struct FinalConfig
{
    QByteArray yaml;
    QString md5;
};

/// Owns the connection session (connect, disconnect, the 1 s tick) and
/// applies the current profile to the core.
class SetupAction final
{
public:
    /// What other actions and the platform do for the session; each may be
    /// left empty, which does nothing.
    struct Hooks
    {
        /// TUN authorisation: an error ends the apply; an error without a
        /// message means a granted authorisation restarts the core. Without
        /// it TUN runs as wished.
        std::function<QCoro::Task<Result<bool>>(bool wanted, bool automatic)> requestAdmin {};
        /// Samples the core's traffic into the state; without it the
        /// action samples through its core port.
        std::function<void()> updateTraffic {};
        std::function<void()> startKeepalive {};
        /// Ends the keep-alive runs of the session (disconnecting).
        std::function<void()> stopKeepalive {};
        std::function<void()> verifyTunConnected {};
        std::function<void()> verifySystemProxyConnected {};
        /// The id of a foreign tunnel owning the route ("vpn:..." for a VPN).
        std::function<QCoro::Task<std::optional<QString>>()> detectThirdPartyTunnel {};
        std::function<QString(const QString &)> thirdPartyDisplayName {};
        /// User-facing names of other running proxy programs.
        std::function<QCoro::Task<QStringList>()> listOtherProxyProcesses {};
        /// True while the window is hidden (ticks then work every fifth second).
        std::function<bool()> windowHidden {};
        /// Re-downloads a URL profile whose file is gone.
        std::function<QCoro::Task<tl::expected<std::optional<Profile>, QString>>(Profile)> checkProfileFile {};
        std::function<void()> syncProviders {};
        std::function<QCoro::Task<>()> repairGlobalBinding {};
        /// The override script's text; nothing when its file is gone, an
        /// error when it cannot be read.
        std::function<QCoro::Task<tl::expected<std::optional<QString>, QString>>(const Script &)> scriptText {};
        /// Whether something accepts connections on the loopback `port`; tells
        /// a port held by another program from a core that failed to start.
        /// Without it a refused listen counts as a port in use.
        std::function<QCoro::Task<bool>(int port)> portAccepts {};
    };

    struct Dependencies
    {
        GlobalState &global;
        CorePort &core;
        CoreAction &coreAction;
        ProxiesAction &proxies;
        Clock &clock;
        Debouncer &debouncer;
        RouteLoadGuard &routeLoad;
        QString configFilePath;
        QString profilesPath;
        QString defaultUserAgent;
        Hooks hooks {};
    };

    explicit SetupAction(Dependencies dependencies);
    ~SetupAction();

    // --- The session ----------------------------------------------------------

    QCoro::Task<> updateStatus(bool start, bool isInit = false);
    QCoro::Task<> handleStop();
    QCoro::Task<> initStatus();
    /// Connected: the session started before now.
    [[nodiscard]] bool isStart() const;
    void resetTunSessionFlags();
    void tryCheckIp();

    [[nodiscard]] int tickCount() const { return m_tickCount; }
    [[nodiscard]] std::optional<QDateTime> startTime() const { return m_startTime; }
    [[nodiscard]] std::optional<QDateTime> connectedAt() const { return m_connectedAt; }

    /// The hooks, for the parts wired in after construction.
    [[nodiscard]] Hooks &hooks() { return m_deps.hooks; }
    [[nodiscard]] const Hooks &hooks() const { return m_deps.hooks; }

    /// Ends the dead core's session and restarts the core into a new one.
    QCoro::Task<> recoverAfterCoreCrash();

    // --- TUN and the route checks ------------------------------------------------

    /// The platform the TUN decisions ask, and the debounced push of the
    /// core parameters; without a platform TUN runs as wished.
    void setTunPlatform(TunPlatform &platform, std::function<void()> updateConfigDebounce);
    /// Whether TUN will be used (data), or an error; an error without a
    /// message means a granted authorisation restarted the core.
    QCoro::Task<Result<bool>> requestAdmin(bool enableTun, bool automatic = false);
    QCoro::Task<> verifyDesktopTunConnected();
    QCoro::Task<> verifyDesktopSystemProxyConnected();
    /// False (with a notice) when it would leave no transport on.
    bool setSystemProxyByUser(bool on);
    bool setEnhancedByUser(bool on);
    /// Whether TUN is in effect (connected) or wished (disconnected).
    [[nodiscard]] bool enhancedNow() const;
    [[nodiscard]] bool ticking() const { return m_tickTimer != nullptr; }

    // --- Applying a profile --------------------------------------------------

    struct ApplyOptions
    {
        bool force = false;
        std::function<QCoro::Task<>()> preloadInvoke {};
        bool silence = false;
    };
    /// True when the configuration is in force. A pipeline overtaken by a
    /// newer one stops before writing and answers false.
    QCoro::Task<bool> applyProfile(ApplyOptions options);
    void applyProfileDebounce(bool force = false);
    /// Applies the current profile once the current frame is done (editors
    /// call it as they close).
    void autoApplyProfile();
    void reapplyRulesSoon();
    void fullSetup();
    QCoro::Task<tl::expected<FinalConfig, QString>> getProfile(PatchClashConfig settings, SetupState state);
    /// The YAML of a profile's final configuration as the stored settings
    /// make it; empty (after a notice) when it cannot be built.
    QCoro::Task<QString> getProfileWithId(ProfileId profileId);
    /// Pushes the current core parameters 600 ms after the last call.
    void updateConfigDebounce();

    std::optional<Mode> modeBeforeChange;

private:
    QCoro::Task<> offerTunReauthorize();
    void ensureFallbackTransport(const QString &reason, bool persistent = false);
    void setSystemProxy(bool on);
    /// Ends the session without stopping the core and restarts it into a new
    /// one; false when the core did not come back.
    QCoro::Task<bool> restartIntoNewSession();

    /// Starts the session; false when the core could not open its mixed
    /// port, which ends the session again with a message.
    QCoro::Task<bool> handleStart();
    QCoro::Task<> failListen();
    /// After the core refused a change during a session: whether it lost its
    /// mixed port with it (it cannot listen where asked), which ends the
    /// session with a message.
    QCoro::Task<bool> endSessionIfPortLost();
    void tick();
    void updateRunTime();
    void updateTraffic();
    QCoro::Task<> updateConfigNow();
    QCoro::Task<tl::expected<bool, QString>> pushCoreParameters();
    QCoro::Task<bool> setupConfig(ApplyOptions options, std::optional<RouteLoadKey> key, qint64 generation);
    QCoro::Task<bool> applyStep(const FinalConfig &config, const ApplyOptions &options, std::optional<RouteLoadKey> key,
        qint64 generation, std::optional<QString> &failure);
    QCoro::Task<bool> confirmGroups(std::optional<RouteLoadKey> key);
    QCoro::Task<tl::expected<SetupState, QString>> readSetupState(std::optional<ProfileId> profileId);
    [[nodiscard]] bool stillCurrent(const std::optional<RouteLoadKey> &key, qint64 generation) const;
    QCoro::Task<> report(std::optional<RouteLoadKey> key, QString step, QString message);

    Dependencies m_deps;
    /// The user's own nodes, merged in developer mode.
    std::unique_ptr<MelvoraCustomNodesFile> m_customNodes;

    std::unique_ptr<ClockTimer> m_tickTimer;
    std::optional<QDateTime> m_startTime;
    int m_tickCount = 0;
    int m_tunFailCount = 0;
    int m_proxyFailCount = 0;
    std::optional<QDateTime> m_connectedAt;
    bool m_tunRecoveryDone = false;
    bool m_tunCheckRunning = false;
    bool m_tunSkippedThisSession = false;
    bool m_otherProxyNoticeShown = false;
    bool m_tunTakeoverHandled = false;
    bool m_fallbackEnabledSystemProxy = false;
    bool m_tunAuthFailedThisSession = false;
    qint64 m_applyGeneration = 0;
    TunPlatform *m_tunPlatform = nullptr;
    std::function<void()> m_updateConfigDebounce;
    std::optional<bool> m_lastTunCheckOk;
    std::optional<bool> m_lastProxyCheckOk;
    bool m_tunNoticeShown = false;
    bool m_proxyCheckRunning = false;
    /// Waits that end after the action went stop there.
    OwnerLifetime m_lifetime;
};
