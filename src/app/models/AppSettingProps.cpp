#include "models/AppSettingProps.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

QString AppSettingProps::defaultTestUrl()
{
    return u"https://www.gstatic.com/generate_204"_s;
}

SharedList<DashboardWidget> AppSettingProps::defaultDashboardWidgets()
{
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

tl::expected<AppSettingProps, QString> AppSettingProps::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        const AppSettingProps defaults;
        AppSettingProps props;
        props.locale = fields.optionalText("locale");
        if (const Json *widgets = fields.find("dashboardWidgets")) {
            if (!widgets->is_array())
                JsonValue::wrongType("dashboardWidgets", "array", *widgets);
            props.dashboardWidgets = dashboardWidgetsSafeFormJson(*widgets);
        }
        props.onlyStatisticsProxy = fields.boolean("onlyStatisticsProxy", defaults.onlyStatisticsProxy);
        props.autoLaunch = fields.boolean("autoLaunch", defaults.autoLaunch);
        props.silentLaunch = fields.boolean("silentLaunch", defaults.silentLaunch);
        props.autoRun = fields.boolean("autoRun", defaults.autoRun);
        props.openLogs = fields.boolean("openLogs", defaults.openLogs);
        props.closeConnections = fields.boolean("closeConnections", defaults.closeConnections);
        props.testUrl = fields.text("testUrl", defaults.testUrl);
        props.isAnimateToPage = fields.boolean("isAnimateToPage", defaults.isAnimateToPage);
        props.autoCheckUpdate = fields.boolean("autoCheckUpdate", defaults.autoCheckUpdate);
        props.showLabel = fields.boolean("showLabel", defaults.showLabel);
        props.disclaimerAccepted = fields.boolean("disclaimerAccepted", defaults.disclaimerAccepted);
        props.crashlyticsTip = fields.boolean("crashlyticsTip", defaults.crashlyticsTip);
        props.crashlytics = fields.boolean("crashlytics", defaults.crashlytics);
        props.minimizeOnExit = fields.boolean("minimizeOnExit", defaults.minimizeOnExit);
        props.hidden = fields.boolean("hidden", defaults.hidden);
        props.developerMode = fields.boolean("developerMode", defaults.developerMode);
        props.restoreStrategy = fields.enumeration("restoreStrategy", defaults.restoreStrategy);
        props.showTrayTitle = fields.boolean("showTrayTitle", defaults.showTrayTitle);
        return props;
    });
}

AppSettingProps AppSettingProps::safeFromJson(const Json &json)
{
    if (json.is_null())
        return {};
    return fromJson(json).value_or(AppSettingProps {});
}

Json AppSettingProps::toJson() const
{
    return Json {
        { "locale", jsonOrNull(locale) },
        { "dashboardWidgets", dashboardWidgets.get() },
        { "onlyStatisticsProxy", onlyStatisticsProxy },
        { "autoLaunch", autoLaunch },
        { "silentLaunch", silentLaunch },
        { "autoRun", autoRun },
        { "openLogs", openLogs },
        { "closeConnections", closeConnections },
        { "testUrl", testUrl },
        { "isAnimateToPage", isAnimateToPage },
        { "autoCheckUpdate", autoCheckUpdate },
        { "showLabel", showLabel },
        { "disclaimerAccepted", disclaimerAccepted },
        { "crashlyticsTip", crashlyticsTip },
        { "crashlytics", crashlytics },
        { "minimizeOnExit", minimizeOnExit },
        { "hidden", hidden },
        { "developerMode", developerMode },
        { "restoreStrategy", restoreStrategy },
        { "showTrayTitle", showTrayTitle },
    };
}

QString AppSettingProps::toString() const
{
    return RecordText(u"AppSettingProps"_s)
        .field(u"locale", locale)
        .field(u"dashboardWidgets", dashboardWidgets)
        .field(u"onlyStatisticsProxy", onlyStatisticsProxy)
        .field(u"autoLaunch", autoLaunch)
        .field(u"silentLaunch", silentLaunch)
        .field(u"autoRun", autoRun)
        .field(u"openLogs", openLogs)
        .field(u"closeConnections", closeConnections)
        .field(u"testUrl", testUrl)
        .field(u"isAnimateToPage", isAnimateToPage)
        .field(u"autoCheckUpdate", autoCheckUpdate)
        .field(u"showLabel", showLabel)
        .field(u"disclaimerAccepted", disclaimerAccepted)
        .field(u"crashlyticsTip", crashlyticsTip)
        .field(u"crashlytics", crashlytics)
        .field(u"minimizeOnExit", minimizeOnExit)
        .field(u"hidden", hidden)
        .field(u"developerMode", developerMode)
        .field(u"restoreStrategy", restoreStrategy)
        .field(u"showTrayTitle", showTrayTitle)
        .str();
}

size_t qHash(const AppSettingProps &props, size_t seed)
{
    return recordHash(seed, props.locale, props.dashboardWidgets, props.onlyStatisticsProxy, props.autoLaunch,
        props.silentLaunch, props.autoRun, props.openLogs, props.closeConnections, props.testUrl, props.isAnimateToPage,
        props.autoCheckUpdate, props.showLabel, props.disclaimerAccepted, props.crashlyticsTip, props.crashlytics,
        props.minimizeOnExit, props.hidden, props.developerMode, props.restoreStrategy, props.showTrayTitle);
}
