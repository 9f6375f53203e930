#pragma once

// The closed sets of values the app shares, in their fixed order, with the data
// some values carry and the few operations defined on them. Names, text forms
// and JSON forms come from EnumTraits.h.

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <tl/expected.hpp>

#include "enum/EnumTraits.h"

class AppLocalizations;

// --- Written into the core configuration and the core messages -------------

MELVORA_ENUM(Mode, rule, global, direct)
MELVORA_ENUM(LogLevel, debug, info, warning, error, silent)
MELVORA_ENUM(TunStack, gvisor, system, mixed)
MELVORA_ENUM(DnsMode, normal, fakeIp, redirHost, hosts)
MELVORA_ENUM(FindProcessMode, always, off)
MELVORA_ENUM(GeodataLoader, standard, memconservative)
MELVORA_ENUM(ExternalControllerStatus, close, open)
MELVORA_ENUM(GroupType, Selector, URLTest, Fallback, LoadBalance, Relay)
MELVORA_ENUM(RuleAction, DOMAIN, DOMAIN_SUFFIX, DOMAIN_KEYWORD, DOMAIN_REGEX, GEOSITE, IP_CIDR, IP_CIDR6, IP_SUFFIX,
    IP_ASN, GEOIP, SRC_GEOIP, SRC_IP_ASN, SRC_IP_CIDR, SRC_IP_SUFFIX, DST_PORT, SRC_PORT, IN_PORT, IN_TYPE, IN_USER,
    IN_NAME, PROCESS_PATH, PROCESS_PATH_REGEX, PROCESS_NAME, PROCESS_NAME_REGEX, UID, NETWORK, DSCP, RULE_SET, AND, OR,
    NOT, SUB_RULE, MATCH)
MELVORA_ENUM(RuleTarget, DIRECT, REJECT)
MELVORA_ENUM(ActionMethod, message, initClash, getIsInit, forceGc, shutdown, validateConfig, updateConfig, getConfig,
    getProxies, changeProxy, getTraffic, getTotalTraffic, resetTraffic, asyncTestDelay, getConnections,
    closeConnections, resetConnections, closeConnection, getExternalProviders, getExternalProvider, updateGeoData,
    updateExternalProvider, sideLoadExternalProvider, startLog, stopLog, startListener, stopListener, getCountryCode,
    getMemory, crash, setupConfig, deleteFile, setState, startTun, stopTun, getRunTime, updateDns, getAndroidVpnOptions,
    getCurrentProfileName)
MELVORA_ENUM(CoreEventType, log, delay, request, loaded, crash)
MELVORA_ENUM(ResultType, success, error)
MELVORA_ENUM(CoreStatus, connecting, connected, disconnected)

// --- Profiles and rules ----------------------------------------------------

MELVORA_ENUM(ProfileType, file, url)
MELVORA_ENUM(OverwriteType, standard, script, custom)
MELVORA_ENUM(RuleScene, added, disabled, custom)

// --- Settings records ------------------------------------------------------

MELVORA_ENUM(RouteMode, bypassPrivate, config)
MELVORA_ENUM(AccessControlMode, acceptSelected, rejectSelected)
MELVORA_ENUM(AccessSortType, none, name, time)
MELVORA_ENUM(ProxiesType, tab, list)
MELVORA_ENUM(ProxyCardType, expand, shrink, min)
MELVORA_ENUM(ProxiesSortType, none, delay, name)
MELVORA_ENUM(ProxiesLayout, loose, standard, tight)
MELVORA_ENUM(ProxiesIconStyle, none, standard, icon)
MELVORA_ENUM(RestoreStrategy, compatible, override)
MELVORA_ENUM(HotAction, start, view, mode, proxy, tun)
MELVORA_ENUM(KeyboardModifier, alt, capsLock, control, fn, meta, shift)
MELVORA_ENUM(DashboardWidget, networkSpeed, melvoraAccount, connectButton, currentRoute, outboundModeV2, outboundMode,
    trafficUsage, networkDetection, tunButton, vpnButton, systemProxyButton, intranetIp, memoryInfo)
MELVORA_ENUM(ThemeMode, system, light, dark)
/// Variants of the dynamic colour algorithm that turn the seed into a scheme.
MELVORA_ENUM(SchemeVariant, tonalSpot, fidelity, monochrome, neutral, vibrant, expressive, content, rainbow, fruitSalad)

// --- Views, platform and the app's own machinery (never written) -----------

MELVORA_ENUM(
    PageLabel, dashboard, shop, detection, proxies, support, profiles, tools, logs, requests, resources, connections)
MELVORA_ENUM(NavigationItemMode, mobile, desktop, more)
MELVORA_ENUM(ViewMode, mobile, laptop, desktop)
MELVORA_ENUM(SupportPlatform, Windows, MacOS, Linux, Android)
MELVORA_ENUM(Brightness, light, dark)
MELVORA_ENUM(ItemPosition, start, middle, end, startAndEnd)
MELVORA_ENUM(CommonCardType, plain, filled)
MELVORA_ENUM(ChipType, action, delete_)
MELVORA_ENUM(Language, yaml, javaScript, json)
MELVORA_ENUM(TrafficUnit, B, KB, MB, GB, TB)
MELVORA_ENUM(QueryTag, proxies)
MELVORA_ENUM(LoadingTag, profiles, backup_restore, proxies, batteryOptimization)
MELVORA_ENUM(FunctionTag, updateConfig, updateStatus, updateGroups, applyProfile, savePreferences, changeProxy, checkIp,
    handleWill, updateDelay, autoLaunch, renderPause, logs, requests, loadedProvider, suspend)
MELVORA_ENUM(RestoreOption, all, onlyProfiles)
MELVORA_ENUM(AuthorizeCode, none, success, error)

// --- JSON forms other than the name ----------------------------------------

template <> struct EnumJsonForm<DnsMode>
{
    static constexpr std::array<std::string_view, 4> texts { "normal", "fake-ip", "redir-host", "hosts" };
};

template <> struct EnumJsonForm<ExternalControllerStatus>
{
    static constexpr std::array<std::string_view, 2> texts { "", "127.0.0.1:9090" };
};

template <> struct EnumJsonForm<GroupType>
{
    static constexpr std::array<std::string_view, 5> texts { "select", "url-test", "fallback", "load-balance",
        "relay" };
};

template <> struct EnumJsonForm<ResultType>
{
    static constexpr std::array<int, 2> codes { 0, -1 };
};

// --- Data and operations ---------------------------------------------------

/// Failure of GroupType parsing: the text names no group type. Carries no message.
struct NotImplementedError
{
    bool operator==(const NotImplementedError &) const = default;
};

/// Address the core's external controller listens on: "" (close) or "127.0.0.1:9090" (open).
QString address(ExternalControllerStatus status);

/// Group type text of the core configuration ("select", "url-test", ...).
QString coreType(GroupType type);

/// Lenient group type lookup for texts from the core or the database: case-insensitive,
/// with or without the hyphen ("URL-Test", "urltest", "Selector"). Anything else
/// gives NotImplementedError.
[[nodiscard]] tl::expected<GroupType, NotImplementedError> groupTypeParse(QStringView text);

/// The five value names, "Selector" to "Relay", in index order.
QStringList groupTypeValueList();

/// True for the group types whose current member the core computes (URLTest, Fallback).
bool isComputedSelected(GroupType type);

/// Rule keyword of the core: the name with every underscore as a hyphen ("DOMAIN-SUFFIX").
QString keyword(RuleAction action);

/// True for the rule types that take the extra rule parameters ("no-resolve", source).
bool hasParams(RuleAction action);

/// Catalog key of the rule type's description ("ruleActionDomainSuffixDesc").
QString descKey(RuleAction action);

/// The rule type's description in the language of the given localizations.
QString getDesc(RuleAction action, const AppLocalizations &l10n);

/// The text of an outbound mode in the current language.
[[nodiscard]] QString melvoraModeLabel(Mode mode);

/// Rule types offered when the user adds a rule: all but RULE_SET, SUB_RULE and MATCH.
QList<RuleAction> addedRuleActions();

/// Names of the built-in rule targets: "DIRECT" and "REJECT".
QSet<QString> baseTargets();

/// Physical key codes (USB HID page 7 << 16 | usage; fn is the platform's 0x12) that count as the modifier.
QList<quint32> physicalKeyCodes(KeyboardModifier modifier);

/// A dashboard card in the grid: its width in cells, its height when fixed, and which card it shows.
struct GridItem
{
    int crossAxisCellCount = 0;
    std::optional<int> mainAxisCellCount;
    QString card;

    bool operator==(const GridItem &) const = default;
};

/// The one constant grid item of the card. getDashboardWidget relies on its address.
const GridItem &gridItem(DashboardWidget widget);

/// Platforms on which the card is offered.
QList<SupportPlatform> platforms(DashboardWidget widget);

/// The card whose grid item is that very object (identity, not equality); nothing for
/// an item no card owns.
std::optional<DashboardWidget> getDashboardWidget(const GridItem &item);

/// The platform the program runs on. Always MacOS: the app behaves as its macOS build.
SupportPlatform currentPlatform();

/// Material colour role of a log line; none means the default text colour.
enum class ColorRole
{
    none,
    onSurfaceVariant,
    tertiary,
    error,
    outline,
};

ColorRole color(LogLevel level);

/// Position of items[index] among the items that are shown. `hidden` is a
/// collection of the items not shown (anything with contains() and size());
/// its size counts, not the number of matches in `items`.
template <class T, class Hidden>
ItemPosition calculateVisualPosition(qsizetype index, const QList<T> &items, const Hidden &hidden)
{
    if (index < 0 || index >= items.size())
        return ItemPosition::middle;
    if (hidden.contains(items.at(index)))
        return ItemPosition::middle;
    const qsizetype visibleCount = items.size() - static_cast<qsizetype>(hidden.size());
    if (visibleCount <= 0)
        return ItemPosition::middle;
    qsizetype hiddenBefore = 0;
    for (qsizetype i = 0; i < index; ++i)
        hiddenBefore += hidden.contains(items.at(i)) ? 1 : 0;
    const qsizetype visualIndex = index - hiddenBefore;
    if (visibleCount == 1)
        return ItemPosition::startAndEnd;
    if (visualIndex == visibleCount - 1)
        return ItemPosition::end;
    if (visualIndex == 0)
        return ItemPosition::start;
    return ItemPosition::middle;
}
