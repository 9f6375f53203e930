#pragma once

#include <QHash>
#include <QSizeF>
#include <QString>

#include <optional>

#include "common/FixedList.h"
#include "enum/Enums.h"
#include "models/ExternalProvider.h"
#include "models/Group.h"
#include "models/Log.h"
#include "models/Package.h"
#include "models/Shared.h"
#include "models/TrackerInfo.h"
#include "models/Traffic.h"

/// How the system bars are drawn; nothing set means the platform's own style.
struct SystemUiOverlayStyle
{
    /// ARGB colours and icon brightness of the status and navigation bars.
    std::optional<quint32> statusBarColor;
    std::optional<Brightness> statusBarIconBrightness;
    std::optional<quint32> systemNavigationBarColor;
    std::optional<Brightness> systemNavigationBarIconBrightness;

    [[nodiscard]] QString toString() const;
    bool operator==(const SystemUiOverlayStyle &) const = default;
};

size_t qHash(const SystemUiOverlayStyle &style, size_t seed = 0);

/// Latest latency per test address: test URL to proxy name to milliseconds
/// (nothing for a test without a result).
using DelayMap = Shared<QHash<QString, Shared<QHash<QString, std::optional<qint64>>>>>;

/// The initial values of the runtime state. Start-up builds one, once, and
/// the state catalogue seeds one container per field from it; the record is
/// not kept afterwards.
struct AppState
{
    static constexpr qsizetype requestsCapacity = 1000;
    static constexpr qsizetype logsCapacity = 1000;
    static constexpr qsizetype trafficsCapacity = 30;

    bool isInit = false;
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::dashboard;
    /// Always empty on this platform.
    SharedList<Package> packages;
    /// Raised to make the proxies page sort again.
    qint64 sortNum = 0;
    /// Size of the window's content, set after the first layout.
    QSizeF viewSize { 0, 0 };
    double sideWidth = 0;
    DelayMap delayMap;
    SharedList<Group> groups;
    /// Raised to ask for a new public-IP check.
    qint64 checkIpNum = 0;
    Brightness brightness = Brightness::light;
    /// How long the connection has been running; nothing while disconnected.
    std::optional<qint64> runTime;
    SharedList<ExternalProvider> providers;
    std::optional<QString> localIp;
    /// Recorded requests, oldest dropped first.
    FixedList<TrackerInfo> requests { requestsCapacity };
    /// The operating system's major version; 0 when it could not be read.
    int version = 0;
    FixedList<Log> logs { logsCapacity };
    /// The last traffic-rate samples, one a second while connected.
    FixedList<Traffic> traffics { trafficsCapacity };
    /// Byte totals.
    Traffic totalTraffic;
    /// TUN is actually running.
    bool realTunEnable = false;
    bool loading = false;
    SystemUiOverlayStyle systemUiOverlayStyle;
    CoreStatus coreStatus = CoreStatus::connecting;

    /// The state the client starts with: the dashboard, nothing reported by
    /// the core yet, empty bounded lists, the core connecting. `osMajorVersion`
    /// is what the entry point read (nothing when reading failed).
    [[nodiscard]] static AppState initial(Brightness brightness, std::optional<int> osMajorVersion);

    [[nodiscard]] QString toString() const;
    bool operator==(const AppState &) const = default;
};

size_t qHash(const AppState &state, size_t seed = 0);
