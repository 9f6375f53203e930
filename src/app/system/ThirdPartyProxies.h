#pragma once

#include <optional>

#include <QString>
#include <QStringList>

// Recognising other VPN services and proxy programs from macOS tool output,
// and the names shown to the user for them.

/// Names of the connected VPN services in "scutil --nc list" output, each
/// once, in order; Tailscale and ZeroTier services are not counted.
[[nodiscard]] QStringList macConnectedVpnNames(const QString &scutilOutput);

/// Labels of known proxy cores in "ps -axo comm=" output that explain a
/// foreign utun route, each once, in the order found. The client's own
/// processes and helper services never count. `vergeTunEnabled` false leaves
/// out the one client whose settings say its TUN mode is off.
[[nodiscard]] QStringList macTunCoreOwners(const QString &psOutput, std::optional<bool> vergeTunEnabled);

/// Display names of the known proxy programs among the executables in a
/// process listing, each once, in the order found.
[[nodiscard]] QStringList matchOtherProxyProcesses(const QString &psOutput);

/// The usual spelling of a few program names ("vpn:" removed first).
[[nodiscard]] QString thirdPartyProxyDisplayName(const QString &name);

/// The name without a trailing "(服务模式)" (service mode) note.
[[nodiscard]] QString userFacingProxyName(const QString &name);
