#pragma once

#include <optional>

#include <QList>
#include <QString>

#include "enum/EnumTraits.h"

// Reading the operating system's proxy settings and judging how far they send
// traffic to a given local port.

MELVORA_ENUM(SystemProxyReadStatus, ok, unsupportedPlatform, failed)
MELVORA_ENUM(ProxyEntryState, valid, invalid, ambiguous)
MELVORA_ENUM(ProxyCoverage, none, partial, full, unknown)

/// One enabled proxy kind of the system settings.
struct SystemProxyEntry
{
    QString kind; ///< "http", "https" or "socks"
    ProxyEntryState state = ProxyEntryState::invalid;
    std::optional<QString> host; ///< absent for ambiguous, and for invalid without a host
    std::optional<int> port; ///< 1 to 65535; absent unless valid

    /// "SystemProxyEntry(kind, ProxyEntryState.x, host, port)", null for absent values.
    [[nodiscard]] QString toString() const;

    bool operator==(const SystemProxyEntry &) const = default;
};

/// The same four values, handed to the diagnosis page.
struct SystemProxySummary
{
    QString kind;
    ProxyEntryState state = ProxyEntryState::invalid;
    std::optional<QString> host;
    std::optional<int> port;

    bool operator==(const SystemProxySummary &) const = default;
};

/// The outcome of one reading: entries in the order http, https, socks.
struct SystemProxyReadResult
{
    SystemProxyReadStatus status = SystemProxyReadStatus::failed;
    QList<SystemProxyEntry> entries;

    /// Status failed, no entries.
    [[nodiscard]] static SystemProxyReadResult failure();

    /// `none` unless the reading worked, else classifySystemProxyCoverage().
    [[nodiscard]] ProxyCoverage coverageFor(int port) const;

    bool operator==(const SystemProxyReadResult &) const = default;
};

/// Parses the dictionary dump of "scutil --proxy". Only top-level keys count;
/// anything inside nested arrays or dictionaries is ignored. Never fails.
[[nodiscard]] QList<SystemProxyEntry> parseMacSystemProxyTargets(const QString &text);

/// unknown when any entry is not valid; none without entries; full when http
/// and https exist and every entry points at a loopback host on `port`;
/// partial when some entry does; none otherwise.
[[nodiscard]] ProxyCoverage classifySystemProxyCoverage(const QList<SystemProxyEntry> &entries, int port);

/// "127.0.0.1", "localhost" or "::1", ignoring case and surrounding blanks.
[[nodiscard]] bool isLoopbackHost(const QString &host);

[[nodiscard]] QList<SystemProxySummary> summarizeSystemProxyEntries(const QList<SystemProxyEntry> &entries);
