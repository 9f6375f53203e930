#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "enum/Enums.h"
#include "models/Shared.h"
#include "json/JsonFwd.h"

/// The client's general preferences, stored under "appSettingProps".
struct AppSettingProps
{
    /// The URL delay tests use when a group names none of its own.
    static QString defaultTestUrl();
    /// The dashboard cards a new installation shows, in order.
    static SharedList<DashboardWidget> defaultDashboardWidgets();

    /// Interface language as a locale text ("zh_CN"); nothing follows the system.
    std::optional<QString> locale;
    SharedList<DashboardWidget> dashboardWidgets = defaultDashboardWidgets();
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    bool openLogs = false;
    bool closeConnections = true;
    QString testUrl = defaultTestUrl();
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool showLabel = false;
    bool disclaimerAccepted = false;
    bool crashlyticsTip = false;
    bool crashlytics = false;
    bool minimizeOnExit = true;
    bool hidden = false;
    bool developerMode = false;
    RestoreStrategy restoreStrategy = RestoreStrategy::compatible;
    bool showTrayTitle = true;

    /// Strict: fails on a value of the wrong JSON type or an unknown restore
    /// strategy. A bad dashboard card only resets the card list.
    [[nodiscard]] static tl::expected<AppSettingProps, QString> fromJson(const Json &json);
    /// Never fails: JSON null, and anything fromJson rejects, give the defaults.
    [[nodiscard]] static AppSettingProps safeFromJson(const Json &json);
    /// All twenty keys in declaration order.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const AppSettingProps &) const = default;
};

size_t qHash(const AppSettingProps &props, size_t seed = 0);

/// The dashboard card list of a document. JSON null gives the default cards;
/// so does a list with any element that names no card (the whole list, not
/// just that element). The TUN and system-proxy buttons are left out.
[[nodiscard]] SharedList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json &json);
