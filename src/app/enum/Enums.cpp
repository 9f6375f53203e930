/*
 * Holds the data and the small operations behind the shared enumerations. Most lookups use a
 * value's declaration index as a position in a constant table and read it with at(), so a number
 * outside the enum throws std::out_of_range instead of reading past the end. The remaining
 * functions switch on the value or filter the lists built by enumValues. Reordering an enum
 * therefore means reordering its tables too.
 */
#include "enum/Enums.h"

#include "l10n/AppLocalizations.h"

#include <array>

using namespace Qt::StringLiterals;

namespace
{
    // Sizes follow the enums, so a surplus row fails to compile, but a missing row only leaves an
    // empty entry at the end. A new value needs its row at the same position.
    constexpr std::size_t ruleActionCount = EnumTraits<RuleAction>::names.size();
    constexpr std::size_t dashboardWidgetCount = EnumTraits<DashboardWidget>::names.size();

    // Description keys in RuleAction order.
    constexpr std::array<std::u16string_view, ruleActionCount> ruleActionDescKeys {
        u"ruleActionDomainDesc",
        u"ruleActionDomainSuffixDesc",
        u"ruleActionDomainKeywordDesc",
        u"ruleActionDomainRegexDesc",
        u"ruleActionGeositeDesc",
        u"ruleActionIpCidrDesc",
        u"ruleActionIpCidr6Desc",
        u"ruleActionIpSuffixDesc",
        u"ruleActionIpAsnDesc",
        u"ruleActionGeoipDesc",
        u"ruleActionSrcGeoipDesc",
        u"ruleActionSrcIpAsnDesc",
        u"ruleActionSrcIpCidrDesc",
        u"ruleActionSrcIpSuffixDesc",
        u"ruleActionDstPortDesc",
        u"ruleActionSrcPortDesc",
        u"ruleActionInPortDesc",
        u"ruleActionInTypeDesc",
        u"ruleActionInUserDesc",
        u"ruleActionInNameDesc",
        u"ruleActionProcessPathDesc",
        u"ruleActionProcessPathRegexDesc",
        u"ruleActionProcessNameDesc",
        u"ruleActionProcessNameRegexDesc",
        u"ruleActionUidDesc",
        u"ruleActionNetworkDesc",
        u"ruleActionDscpDesc",
        u"ruleActionRuleSetDesc",
        u"ruleActionAndDesc",
        u"ruleActionOrDesc",
        u"ruleActionNotDesc",
        u"ruleActionSubRuleDesc",
        u"ruleActionMatchDesc",
    };

    const std::array<GridItem, dashboardWidgetCount> &dashboardGridItems()
    {
        // Built once, on first call, and kept until the program ends. The entries never move,
        // which gridItem and getDashboardWidget need because they work with their addresses.
        static const std::array<GridItem, dashboardWidgetCount> items { {
            { 8, std::nullopt, u"NetworkSpeed"_s },
            { 8, std::nullopt, u"MelvoraAccount"_s },
            { 8, std::nullopt, u"ConnectButton"_s },
            { 8, std::nullopt, u"CurrentRoute"_s },
            { 8, std::nullopt, u"OutboundModeV2"_s },
            { 4, std::nullopt, u"OutboundMode"_s },
            { 4, std::nullopt, u"TrafficUsage"_s },
            { 4, std::nullopt, u"NetworkDetection"_s },
            { 4, std::nullopt, u"TUNButton"_s },
            { 4, std::nullopt, u"VpnButton"_s },
            { 4, std::nullopt, u"SystemProxyButton"_s },
            { 4, std::nullopt, u"IntranetIP"_s },
            { 4, std::nullopt, u"MemoryInfo"_s },
        } };
        return items;
    }
}

QString address(ExternalControllerStatus status)
{
    // Reads the same array as the JSON form, so editing a text there changes both the JSON and
    // this address.
    return EnumDetail::toQString(EnumJsonForm<ExternalControllerStatus>::texts.at(static_cast<std::size_t>(status)));
}

QString coreType(GroupType type)
{
    // URLTest has index 1 and gives "url-test"; enumName would give "URLTest".
    return EnumDetail::toQString(EnumJsonForm<GroupType>::texts.at(static_cast<std::size_t>(type)));
}

tl::expected<GroupType, NotImplementedError> groupTypeParse(QStringView text)
{
    // Lowercasing first lets one comparison cover each spelling, so results of both coreType
    // ("load-balance") and enumName ("LoadBalance") parse back. Spaces are not trimmed: " relay"
    // is an error.
    const QString lower = text.toString().toLower();
    if (lower == u"url-test" || lower == u"urltest")
        return GroupType::URLTest;
    if (lower == u"select" || lower == u"selector")
        return GroupType::Selector;
    if (lower == u"fallback")
        return GroupType::Fallback;
    if (lower == u"load-balance" || lower == u"loadbalance")
        return GroupType::LoadBalance;
    if (lower == u"relay")
        return GroupType::Relay;
    return tl::make_unexpected(NotImplementedError {});
}

QStringList groupTypeValueList()
{
    QStringList names;
    for (const GroupType type : enumValues<GroupType>())
        names.append(enumName(type));
    return names;
}

bool isComputedSelected(GroupType type)
{
    return type == GroupType::URLTest || type == GroupType::Fallback;
}

QString keyword(RuleAction action)
{
    // Derived from the identifier, so renaming a value changes the keyword: PROCESS_PATH_REGEX
    // gives "PROCESS-PATH-REGEX".
    return enumName(action).replace(u'_', u'-');
}

bool hasParams(RuleAction action)
{
    switch (action) {
    case RuleAction::GEOIP:
    case RuleAction::IP_ASN:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::RULE_SET:
        return true;
    // Also takes in SRC_GEOIP, SRC_IP_CIDR and SRC_IP_SUFFIX, as well as a value added later,
    // until it is listed above.
    default:
        return false;
    }
}

QString descKey(RuleAction action)
{
    // IP_CIDR6 has index 6 and gives "ruleActionIpCidr6Desc". The table must keep the same order
    // as the accessor table behind getDesc, or key and text would describe different rule types.
    const std::u16string_view key = ruleActionDescKeys.at(static_cast<std::size_t>(action));
    return QStringView(key.data(), static_cast<qsizetype>(key.size())).toString();
}

QList<RuleAction> addedRuleActions()
{
    // enumValues returns a fresh list, so removing entries affects no one else. Of the 33 actions
    // 30 remain, still in declaration order.
    QList<RuleAction> actions = enumValues<RuleAction>();
    actions.removeIf([](RuleAction action) {
        return action == RuleAction::MATCH || action == RuleAction::RULE_SET || action == RuleAction::SUB_RULE;
    });
    return actions;
}

QSet<QString> baseTargets()
{
    return { enumName(RuleTarget::DIRECT), enumName(RuleTarget::REJECT) };
}

QList<quint32> physicalKeyCodes(KeyboardModifier modifier)
{
    // Where two codes are listed they are the left and right keys, the right one 4 higher: 0x700E2
    // is 7 << 16 | 0xE2, left Alt, and 0x700E6 is right Alt.
    switch (modifier) {
    case KeyboardModifier::alt:
        return { 0x700E2, 0x700E6 };
    case KeyboardModifier::capsLock:
        return { 0x70039 };
    case KeyboardModifier::control:
        return { 0x700E0, 0x700E4 };
    case KeyboardModifier::fn:
        return { 0x12 };
    case KeyboardModifier::meta:
        return { 0x700E3, 0x700E7 };
    case KeyboardModifier::shift:
        return { 0x700E1, 0x700E5 };
    }
    // Reached only by a number outside the enum. Having no default label lets the compiler warn
    // when a new modifier lacks a case.
    return {};
}

const GridItem &gridItem(DashboardWidget widget)
{
    // Callers that want to map the item back must keep this reference; a copy has another address.
    return dashboardGridItems().at(static_cast<std::size_t>(widget));
}

QList<SupportPlatform> platforms(DashboardWidget widget)
{
    switch (widget) {
    case DashboardWidget::tunButton:
    case DashboardWidget::systemProxyButton:
        return { SupportPlatform::Linux, SupportPlatform::MacOS, SupportPlatform::Windows };
    case DashboardWidget::vpnButton:
        return { SupportPlatform::Android };
    // A new card is offered on every platform until it gets its own case.
    default:
        return enumValues<SupportPlatform>();
    }
}

std::optional<DashboardWidget> getDashboardWidget(const GridItem &item)
{
    const auto &items = dashboardGridItems();
    // Comparing addresses means an equal copy of a GridItem finds nothing. The position found is
    // the widget's index, which reverses gridItem.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (&items[i] == &item)
            return static_cast<DashboardWidget>(i);
    return std::nullopt;
}

SupportPlatform currentPlatform()
{
    return SupportPlatform::MacOS;
}

ColorRole color(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return ColorRole::onSurfaceVariant;
    case LogLevel::info:
        return ColorRole::none;
    case LogLevel::warning:
        return ColorRole::tertiary;
    case LogLevel::error:
        return ColorRole::error;
    case LogLevel::silent:
        return ColorRole::outline;
    }
    // A number outside the enum gets the same role as info.
    return ColorRole::none;
}

QString melvoraModeLabel(Mode mode)
{
    const AppLocalizations texts = AppLocalizations::current();
    switch (mode) {
    case Mode::rule:
        return texts.mvModeSmart();
    case Mode::global:
        return texts.global();
    case Mode::direct:
        return texts.direct();
    }
    // A mode added without a case above shows its declared name; a number outside the enum makes
    // enumName throw std::out_of_range.
    return enumName(mode);
}
