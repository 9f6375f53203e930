#pragma once

#include <QRgb>
#include <QString>

#include <optional>

#include "enum/Enums.h"

// What a proxy card shows and does, apart from drawing it.

/// The flag for the region a name mentions (first matching row), or "".
[[nodiscard]] QString proxyRegionFlag(const QString &name);
/// Whether the name already holds a regional-indicator symbol.
[[nodiscard]] bool proxyNameHasFlag(const QString &name);
/// The name as shown: unchanged when it holds a flag, else prefixed with the
/// flag of its region and a space when there is one.
[[nodiscard]] QString proxyDisplayName(const QString &name);
/// Whether the "proxy" is a notice of a service subscription (traffic left,
/// expiry, contacts) rather than a line.
[[nodiscard]] bool isProxyInfoBanner(const QString &name);
/// The notice line: the name without its box-drawing rules, trimmed.
[[nodiscard]] QString proxyInfoBannerText(const QString &name);
/// The description of a node type: the type for the known protocols, else "".
[[nodiscard]] QString proxyProtocolText(const QString &type);

/// How the latency line reads.
enum class ProxyDelayShown
{
    testing,
    untested,
    value,
    failed,
};
[[nodiscard]] ProxyDelayShown proxyDelayShown(const std::optional<qint64> &value);
/// Colour of a measured or failed latency; 600 ms is the first amber value.
[[nodiscard]] QRgb proxyDelayColor(qint64 value);
inline constexpr QRgb proxyDelayFailedColor = 0xFF9AA0A6;
inline constexpr QRgb proxyDelayFastColor = 0xFF4CAF50;
inline constexpr QRgb proxyDelaySlowColor = 0xFFC57F0A;

/// What tapping a card of `proxyName` in a group asks: the new selection (""
/// unpins an automatic group), or nothing when the group cannot be chosen.
[[nodiscard]] std::optional<QString> proxyTapSelection(
    GroupType groupType, const QString &proxyName, const std::optional<QString> &storedSelection);
