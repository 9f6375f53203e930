/*
 * Supplies the default preferences and converts the preference record to and from JSON through one
 * field table. The dashboard card list has its own decoder, because cards are filtered and an
 * unrecognised one resets the list instead of failing the record. safeFromJson goes a step further
 * and falls back to a whole default record.
 */
#include "models/AppSettingProps.h"
#include "enum/EnumJson.h"

#include "models/FieldTable.h"
#include "models/RecordDefaults.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

QString AppSettingProps::defaultTestUrl()
{
    return u"https://www.gstatic.com/generate_204"_s;
}

SharedList<DashboardWidget> AppSettingProps::defaultDashboardWidgets()
{
    // Built on the first call and reused; the record's member initialiser and the card decoder's
    // fallbacks both come here.
    static const SharedList<DashboardWidget> widgets {
        DashboardWidget::melvoraAccount,
        DashboardWidget::connectButton,
        DashboardWidget::currentRoute,
        DashboardWidget::networkSpeed,
        DashboardWidget::outboundMode,
    };
    return widgets;
}

SharedList<DashboardWidget> dashboardWidgetsSafeFormJson(const Json &json)
{
    if (!json.is_array())
        return AppSettingProps::defaultDashboardWidgets();
    QList<DashboardWidget> widgets;
    widgets.reserve(static_cast<qsizetype>(json.size()));
    // The check for unknown cards runs before the filter, and the fallback is all or nothing. For
    // example, connectButton, tunButton, networkSpeed gives connectButton, networkSpeed, while an
    // unknown name added at the end discards those two and returns the five defaults. A list
    // holding just tunButton gives an empty list, not the defaults.
    for (const Json &item : json) {
        const auto widget = enumFromJson<DashboardWidget>(item);
        if (!widget)
            return AppSettingProps::defaultDashboardWidgets();
        // These cards are not offered on the desktop.
        if (*widget == DashboardWidget::tunButton || *widget == DashboardWidget::systemProxyButton)
            continue;
        widgets.append(*widget);
    }
    return widgets;
}

namespace
{
    /// An array whose unknown items give the default cards.
    struct DashboardWidgetsCodec : FieldCodec<SharedList<DashboardWidget>>
    {
        static SharedList<DashboardWidget> decode(const Json &value, std::string_view key)
        {
            // Rejecting a non-array here keeps a wrong type an error; the function called next
            // would quietly turn it into the default cards.
            if (!value.is_array())
                JsonValue::wrongType(key, "array", value);
            return dashboardWidgetsSafeFormJson(value);
        }
    };

    // A new member needs an entry here as well: the defaulted equality in the header compares it
    // regardless, but JSON, text and hash work from this table.
    const auto appSettingFields = std::tuple(field(&AppSettingProps::locale, "locale"),
        field<DashboardWidgetsCodec>(&AppSettingProps::dashboardWidgets, "dashboardWidgets"),
        field(&AppSettingProps::onlyStatisticsProxy, "onlyStatisticsProxy"),
        field(&AppSettingProps::autoLaunch, "autoLaunch"), field(&AppSettingProps::silentLaunch, "silentLaunch"),
        field(&AppSettingProps::autoRun, "autoRun"), field(&AppSettingProps::openLogs, "openLogs"),
        field(&AppSettingProps::closeConnections, "closeConnections"), field(&AppSettingProps::testUrl, "testUrl"),
        field(&AppSettingProps::isAnimateToPage, "isAnimateToPage"),
        field(&AppSettingProps::autoCheckUpdate, "autoCheckUpdate"), field(&AppSettingProps::showLabel, "showLabel"),
        field(&AppSettingProps::disclaimerAccepted, "disclaimerAccepted"),
        field(&AppSettingProps::crashlyticsTip, "crashlyticsTip"), field(&AppSettingProps::crashlytics, "crashlytics"),
        field(&AppSettingProps::minimizeOnExit, "minimizeOnExit"), field(&AppSettingProps::hidden, "hidden"),
        field(&AppSettingProps::developerMode, "developerMode"),
        field<NamedEnumCodec<RestoreStrategy>>(&AppSettingProps::restoreStrategy, "restoreStrategy"),
        field(&AppSettingProps::showTrayTitle, "showTrayTitle"));
}

MELVORA_RECORD_JSON(AppSettingProps, appSettingFields)
MELVORA_RECORD_TEXT_AND_HASH(AppSettingProps, appSettingFields)

AppSettingProps AppSettingProps::safeFromJson(const Json &json)
{
    return recordOrDefaults<AppSettingProps>(json);
}
