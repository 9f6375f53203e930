#pragma once

// The dashboard's computations that draw nothing: columns, the fixed card
// list, the speed points, route rates, LAN candidates, flags and memory.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

#include "enum/Enums.h"
#include "models/Traffic.h"
#include "providers/BoundedList.h"
#include "widgets/LineChart.h"

/// Grid columns for a content width: max(4·⌈width / 280⌉, 8).
[[nodiscard]] int dashboardColumns(double contentWidth);

/// Gap between rows and columns: 14 scaled by mAp.
[[nodiscard]] double dashboardSpacing();

/// The cards the dashboard shows, in order, offered on the current platform;
/// the stored card list of the settings plays no part.
[[nodiscard]] QList<DashboardWidget> dashboardCards();

/// The speed chart's points: (0, 0), (1, 0), then (i + 2, speed of sample i).
[[nodiscard]] QList<Point> speedPoints(const BoundedList<Traffic> &samples);

/// The rate multiplier written in a node name ("【3x】" or "2x中转"); 1 when none.
[[nodiscard]] int melvoraRouteRate(const QString &name);

/// Interfaces with their IPv4 address texts, in the order the system lists them.
using LanInterfaces = QList<QPair<QString, QStringList>>;

/// Whether `address` is a dotted IPv4 address in 10/8, 172.16/12 or 192.168/16.
[[nodiscard]] bool isPrivateLanAddress(const QString &address);

/// "name · address" for every private address of a physical LAN interface
/// (macOS, Windows and Linux names; virtual ones left out), repeats dropped.
[[nodiscard]] QStringList melvoraLanCandidates(const LanInterfaces &interfaces);

/// The system's interfaces with their IPv4 addresses (loopback and
/// link-local left out); a later interface of a name replaces an earlier one.
[[nodiscard]] LanInterfaces systemLanInterfaces();

/// The address part of a LAN entry: the text after its last " · ".
[[nodiscard]] QString lanEntryAddress(const QString &entry);

/// Two regional-indicator letters for a two-letter country code (any case);
/// any other code unchanged.
[[nodiscard]] QString countryCodeToEmoji(const QString &code);

/// Resident memory of this process in bytes, from /proc/self/statm; nothing
/// when it cannot be read.
[[nodiscard]] std::optional<qint64> ownResidentBytes();
