#pragma once

#include <QString>
#include <QStringList>

#include "json/Json.h"

/// What one stand-in tool run left behind.
struct ToolRun
{
    enum class Special
    {
        none,
        /// Behave as a program that cannot be started.
        noStart,
        /// Never finish (until the caller gives up).
        hang,
    };

    int exitCode = 0;
    QString standardOutput;
    QString standardError;
    Special special = Special::none;
};

/// A model of the macOS machine state that the client's probes and switches
/// read and change, answering each tool in the exact text form macOS prints.
/// Used in-process by the tests' fake runner and by the multi-call stand-in
/// executable. It never looks at or changes this machine's own state.
///
/// State (JSON object, every key optional):
///   services: [{name, enabled, device, hardwarePort, bypass: [..], dns: [..],
///               proxies: {webproxy|securewebproxy|socksfirewallproxy:
///                         {enabled, server, port, authenticated}}}]   (in service order)
///   defaultInterface: "en0";  routes: {"<address>": "<interface>"}
///   interfaces: {"<name>": {up, status ("active"/"inactive"), inet: [..]}}
///   processes: ["/path/of/executable", ..]
///   vpnServices: [{name, state ("Connected"...), kind, enabled}]
///   files: {"<path>": {owner, group, mode ("-rwxr-xr-x"), readOnly}}
///   signatures: {"<path>": {team, stderr}}          (absent: not signed)
///   adminPrompt: {outcome ("ok"/"cancel"), stderr}
///   scutilProxy: raw text that replaces the derived "scutil --proxy" dump
///   failures: [{tool, args (prefix), mode ("exit"/"noStart"/"hang"/"mismatch"),
///               exitCode, stdout, stderr, times}]
/// Written by the model: calls (every invocation, tool name first),
/// rootCommands (what an administrator prompt ran), shellInjection.
class MacToolsModel
{
public:
    explicit MacToolsModel(Json state = Json::object());

    [[nodiscard]] const Json &state() const { return m_state; }
    [[nodiscard]] Json &state() { return m_state; }

    /// Runs `tool` (a file name such as "networksetup") with `arguments`.
    ToolRun run(const QString &tool, const QStringList &arguments);

    /// The file that marks a folder of stand-in links; the client's runner
    /// accepts no other folder (ProcessCommandRunner::standInMarkerName()).
    [[nodiscard]] static QString markerFileName();

    /// The tool names the stand-in answers to.
    [[nodiscard]] static QStringList toolNames();

    // --- Building blocks for tests -------------------------------------------

    /// A network service with every proxy off and nothing set.
    [[nodiscard]] static Json service(const QString &name, const QString &device, bool enabled = true);
    [[nodiscard]] static Json endpoint(const QString &server, int port, bool enabled, bool authenticated = false);

    /// Single-quote shell quoting, as AppleScript's "quoted form of" gives it.
    [[nodiscard]] static QString quotedForm(const QString &text);

private:
    ToolRun networksetup(const QStringList &args, bool mutate);
    ToolRun route(const QStringList &args) const;
    ToolRun ifconfig(const QStringList &args) const;
    ToolRun ps(const QStringList &args) const;
    ToolRun scutil(const QStringList &args) const;
    ToolRun stat(const QStringList &args) const;
    ToolRun codesign(const QStringList &args) const;
    ToolRun osascript(const QStringList &args, bool mutate);
    ToolRun chmod(const QStringList &args, bool mutate);
    ToolRun chown(const QStringList &args, bool mutate, bool asRoot);
    ToolRun which(const QStringList &args) const;
    ToolRun runAsRoot(const QStringList &words, bool mutate);

    /// The file's entry in the state; nullptr when there is no such file.
    [[nodiscard]] Json *findFile(const QString &path);
    [[nodiscard]] Json *findService(const QString &name);
    [[nodiscard]] const Json *findService(const QString &name) const;
    [[nodiscard]] const Json *primaryService() const;
    [[nodiscard]] QString routeInterface(const QString &target) const;
    [[nodiscard]] const Json *injectedFailure(const QString &tool, const QStringList &arguments);

    Json m_state;
};
