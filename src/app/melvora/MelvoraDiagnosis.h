#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "l10n/AppLocalizations.h"
#include "melvora/LocalDiagnosis.h"
#include "platform/CommandRunner.h"
#include "system/SystemProxyReading.h"

/// The system-proxy finding: (detail, level, value).
struct SystemProxyFinding
{
    std::optional<QString> detail;
    DiagLevel level = DiagLevel::info;
    QString value;

    bool operator==(const SystemProxyFinding &) const = default;
};

[[nodiscard]] QString describeProxyEntry(const SystemProxySummary &entry, const AppLocalizations &texts);
[[nodiscard]] SystemProxyFinding describeSystemProxyDiag(
    const AppLocalizations &texts, int port, const SystemProxyReadResult &read, bool ownTunCarries);

/// Checks the Mac's own set-up with its tools: which tunnel carries the
/// default route, the system proxy, who holds the local mixed port, and
/// which other proxy applications run. Every tool runs by absolute path,
/// without a shell, for at most 6 seconds; a tool that fails or runs out of
/// time counts as empty output.
class LocalDiagnoser final
{
public:
    static constexpr std::chrono::milliseconds toolLimit { 6000 };

    struct Dependencies
    {
        CommandRunner &commands;
        std::function<QCoro::Task<SystemProxyReadResult>()> readSystemProxy;
        /// Whether 127.0.0.1:port accepts a connection within the limit.
        std::function<QCoro::Task<bool>(int port, std::chrono::milliseconds limit)> portAccepts;
        std::function<void(const QString &text)> logDebug;
        /// How long one tool may run.
        std::chrono::milliseconds toolLimit = LocalDiagnoser::toolLimit;
    };

    static constexpr std::chrono::milliseconds connectLimit { 800 };
    /// Public resolvers whose route shows the tunnel in charge.
    static inline const QStringList resolvers { QStringLiteral("1.1.1.1"), QStringLiteral("8.8.8.8") };

    explicit LocalDiagnoser(Dependencies dependencies);

    QCoro::Task<LocalDiagnosis> diagnoseLocal(bool connected, int port, bool tunEnabled);

    /// The process list's known proxy applications, by display name, sorted.
    [[nodiscard]] static QStringList otherProxyApps(const QString &processList, const AppLocalizations &texts);
    /// The command name of the first listener in lsof's output, if any.
    [[nodiscard]] static std::optional<QString> portOwner(const QString &lsofOutput);
    /// Whether a lower-cased name belongs to the client itself.
    [[nodiscard]] static bool isOwnName(const QString &name);

private:
    QCoro::Task<QString> output(QString program, QStringList arguments);

    Dependencies m_deps;
};

/// Whether 127.0.0.1:port accepts a TCP connection within `limit`.
QCoro::Task<bool> loopbackPortAccepts(int port, std::chrono::milliseconds limit);
