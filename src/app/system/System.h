#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <tl/expected.hpp>

#include "CoreSignature.h"
#include "enum/Enums.h"
#include "platform/CommandRunner.h"
#include "system/SystemProxyReading.h"

class AppPath;
struct ChannelError;
class Clock;
class CommonPrint;
class DeviceInfo;
class MessagePresenter;
class MethodChannel;
class WindowControl;

/// The key the provisioned core must be signed with where the client checks
/// the core itself (off macOS); nothing where macOS's own tools check it.
[[nodiscard]] std::optional<CoreSignature::PublicKey> platformCoreSigningKey();

/// What the client asks of the operating system: its version, the root
/// rights of the provisioned core and how to grant them, closing and hiding
/// the application, proxy environment variables, and the macOS probes of
/// routes, VPN services, other proxy programs and the system proxy settings.
/// macOS facilities without a library interface are reached by running the
/// system's tools through the command runner; a probe turns a failure into a
/// neutral answer with a log line unless stated otherwise.
class System final
{
public:
    struct Dependencies
    {
        CommandRunner &commands;
        AppPath &appPath;
        CommonPrint &print;
        Clock &clock;
        DeviceInfo &deviceInfo;
        /// The shell's "melvora/tunwarden" channel; null when the shell has none.
        MethodChannel *tunwarden = nullptr;
        /// The message dialog; without one, dialogs count as dismissed.
        MessagePresenter *messages = nullptr;
        /// The main window; without one, exit and back do nothing.
        WindowControl *window = nullptr;
        /// Ends the process; the application's event loop is left by default.
        std::function<void(int exitCode)> endProcess = {};
        /// Resolved path of the running executable; the application's own by default.
        std::function<QString()> executablePath = {};
        /// Reads one environment variable; the process environment by default.
        std::function<std::optional<QString>(const QString &name)> environment = {};
        /// When set, the core's rights and signature are checked on this
        /// machine directly (stat(2) with the grant rule the helper applies,
        /// and the core's signature trailer against this key) instead of with
        /// macOS's stat and codesign through `commands`.
        std::optional<CoreSignature::PublicKey> nativeCoreKey = platformCoreSigningKey();
    };

    explicit System(Dependencies dependencies);
    System(const System &) = delete;
    System &operator=(const System &) = delete;

    // --- General -------------------------------------------------------------

    /// The macOS major version, waited for at most 3 seconds; 0 with a
    /// warning when it cannot be read in time.
    QCoro::Task<int> version();

    /// Whether the provisioned core is owned by root:admin with the
    /// set-user-id bit. A stat tool that cannot be started is handed on; the
    /// native check reads a missing file as false.
    QCoro::Task<tl::expected<bool, CommandStartError>> checkIsAdmin();

    /// Closes the main window, then ends the process with exit code 0.
    QCoro::Task<> exit();
    /// Hides the main window.
    QCoro::Task<> back();

    /// "NAME=value" for each proxy environment variable that is set, names in
    /// upper case, each text once.
    [[nodiscard]] QStringList readProxyEnvVars() const;

    // --- Core authorization for TUN --------------------------------------------

    /// Makes the provisioned core setuid root: through the privileged helper
    /// when the shell offers it, else through the administrator prompt.
    /// `none` when the core already has the rights. A stat that cannot be
    /// started is handed on.
    QCoro::Task<tl::expected<AuthorizeCode, CommandStartError>> authorizeCore();

    /// Opens the Login Items pane of System Settings.
    QCoro::Task<bool> openMacTunSettings();

    /// Whether the application runs from a mounted disk image or a translocated copy.
    [[nodiscard]] bool isMacRunningFromInstaller() const;

    /// The AppleScript lines of the administrator prompt. The core path and
    /// the signing requirement reach it as the run handler's arguments, never
    /// as script text, and the signature is checked again as root right before
    /// the owner and mode change.
    [[nodiscard]] static QStringList adminPromptScript();
    /// The codesign requirement argument ("-R=...") the core must satisfy.
    [[nodiscard]] static QString signingRequirementArgument();

    // --- Routes, other VPNs and other proxy programs -----------------------------

    /// Whether public destinations leave through the client's own utun
    /// interface (up, active, with a 198.18. address).
    QCoro::Task<bool> verifyDesktopTunTransport();

    /// Who else carries public traffic over a utun route: "vpn:" and the VPN
    /// names, or labels of known proxy programs, or "其他代理软件"; nothing when
    /// public traffic does not go through a utun interface.
    QCoro::Task<std::optional<QString>> macForeignTunOwner();
    QCoro::Task<std::optional<QString>> detectThirdPartyTunnel();

    /// Display names of other proxy programs that are running.
    QCoro::Task<QStringList> listOtherProxyProcesses();

    // --- System proxy settings ---------------------------------------------------

    QCoro::Task<SystemProxyReadResult> readSystemProxyResult();
    /// Whether the system proxy settings fully cover the local `port`.
    QCoro::Task<bool> verifyDesktopSystemProxy(int port);

    /// The last route-probe line logged, to keep repeats out of the log.
    [[nodiscard]] std::optional<QString> lastTunProbeLog() const { return m_lastTunProbeLog; }

    /// Fixed public addresses whose routes the TUN checks look up.
    [[nodiscard]] static QString probeTargetA();
    [[nodiscard]] static QString probeTargetB();

private:
    [[nodiscard]] bool checkIsAdminNative() const;
    /// The core's signature, by the platform's means.
    QCoro::Task<bool> verifyCoreSignature();
    QCoro::Task<bool> verifyMacCoreSignature();
    QCoro::Task<bool> verifyNativeCoreSignature();
    /// "macOS" or "linux", for the diagnostic lines.
    [[nodiscard]] QString coreCheckPlatform() const;
    /// Nothing means: use the administrator prompt.
    QCoro::Task<std::optional<AuthorizeCode>> authorizeCoreViaMacHelper();
    [[nodiscard]] std::optional<AuthorizeCode> helperChannelFailure(const ChannelError &error) const;
    /// Shows `body` with a way to the system settings; the grant has failed.
    QCoro::Task<AuthorizeCode> failWithSettingsTip(QString body);
    /// What asking the helper to grant the core came to.
    struct HelperGrant
    {
        /// The helper refused (logged); migrating it may still help.
        bool refused = false;
        /// Otherwise the outcome, as authorizeCoreViaMacHelper() gives it.
        std::optional<AuthorizeCode> outcome;
    };
    /// Asks the helper to grant the core; a refusal is logged with `failureLog`.
    QCoro::Task<HelperGrant> ensureSetuidViaHelper(QString failureLog);
    QCoro::Task<std::optional<bool>> showTip(QString body, QString confirmText);
    QCoro::Task<tl::expected<std::optional<QString>, CommandStartError>> macRouteInterface(QString target);
    /// The interfaces routing both probe targets, looked up at once.
    QCoro::Task<tl::expected<std::pair<std::optional<QString>, std::optional<QString>>, CommandStartError>>
    publicRouteInterfaces();
    QCoro::Task<tl::expected<bool, CommandStartError>> publicRouteOnTun();
    QCoro::Task<tl::expected<bool, CommandStartError>> verifyTunTransportSteps();
    QCoro::Task<tl::expected<std::optional<QString>, CommandStartError>> foreignTunOwnerSteps();
    [[nodiscard]] std::optional<bool> macVergeTunEnabled() const;
    [[nodiscard]] std::optional<QString> env(const QString &name) const;
    void log(const QString &text, LogLevel level = LogLevel::info) const;

    CommandRunner &m_commands;
    AppPath &m_appPath;
    CommonPrint &m_print;
    Clock &m_clock;
    DeviceInfo &m_deviceInfo;
    MethodChannel *m_tunwarden;
    MessagePresenter *m_messages;
    WindowControl *m_window;
    std::function<void(int)> m_endProcess;
    std::function<QString()> m_executablePath;
    std::function<std::optional<QString>(const QString &)> m_environment;
    std::optional<CoreSignature::PublicKey> m_nativeCoreKey;
    std::optional<QString> m_lastTunProbeLog;
};
