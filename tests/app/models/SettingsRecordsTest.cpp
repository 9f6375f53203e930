/*
 * Pins down how the stored settings document is decoded and encoded, and which values stand in
 * when parts are missing or malformed. Two failure policies run through the tests: sub-records
 * such as the network settings pass an error up so that the whole decode fails, whereas the
 * application settings and the theme swallow a bad field and come back as complete defaults.
 * Tables of small JSON texts drive the parameterised suites, each case carrying an expected value
 * or a check to run on the result. One heavily altered record feeds the round trip, hash and
 * printing tests, which prove little unless it stays different from the default one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "RecordTestSupport.h"
#include "TestPrinters.h"
#include "color/ColorScheme.h"
#include "models/Config.h"

using namespace Qt::StringLiterals;

namespace
{
    // For documents that must decode. A failure is recorded with its error text, and the caller
    // then goes on with a default record instead of stopping.
    Config decoded(const Json &json)
    {
        auto result = Config::fromJson(json);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // do not compile in a function that returns one.
        EXPECT_TRUE(result.has_value()) << (result ? std::string() : result.error().toStdString());
        return result.value_or(Config {});
    }

    // A settings record where every field differs from its default.
    Config changedConfig()
    {
        // A new field in any of these records needs a changed value here too. Left at its default,
        // it could be dropped by the encoder without the round trip test noticing.
        Config config;
        config.currentProfileId = ProfileId((qint64 { 1 } << 60) + 3); // not representable as a double
        config.overrideDns = true;
        HotKeyAction start;
        start.action = HotAction::start;
        start.key = 0x70004;
        start.modifiers.insert(KeyboardModifier::meta);
        start.modifiers.insert(KeyboardModifier::shift);
        // This second action keeps its key unset and its modifiers empty, so the round trip covers
        // an absent key next to the first action's complete one.
        HotKeyAction tun;
        tun.action = HotAction::tun;
        config.hotKeyActions = { start, tun };

        config.appSettingProps.locale = u"zh_CN"_s;
        // The repeated card has to survive decoding: the card list is an ordered list, not a set.
        config.appSettingProps.dashboardWidgets
            = { DashboardWidget::memoryInfo, DashboardWidget::networkSpeed, DashboardWidget::memoryInfo };
        config.appSettingProps.onlyStatisticsProxy = true;
        config.appSettingProps.autoLaunch = true;
        config.appSettingProps.silentLaunch = true;
        config.appSettingProps.autoRun = true;
        config.appSettingProps.openLogs = true;
        config.appSettingProps.closeConnections = false;
        config.appSettingProps.testUrl = u"https://probe.example/generate_204?x=1"_s;
        config.appSettingProps.isAnimateToPage = false;
        config.appSettingProps.autoCheckUpdate = false;
        config.appSettingProps.showLabel = true;
        config.appSettingProps.disclaimerAccepted = true;
        config.appSettingProps.crashlyticsTip = true;
        config.appSettingProps.crashlytics = true;
        config.appSettingProps.minimizeOnExit = false;
        config.appSettingProps.hidden = true;
        config.appSettingProps.developerMode = true;
        config.appSettingProps.restoreStrategy = RestoreStrategy::override;
        config.appSettingProps.showTrayTitle = false;

        // The password stays empty because toJson leaves it out. A non-empty one would come back
        // empty from the round trip.
        config.davProps = DAVProps { u"https://dav.example/remote.php/dav"_s, u"anna"_s, QString(), u"mine.zip"_s };

        config.networkProps.systemProxy = true;
        config.networkProps.bypassDomain = { u"*.corp"_s, u"10.*"_s };
        config.networkProps.routeMode = RouteMode::bypassPrivate;
        config.networkProps.autoSetSystemDns = false;
        config.networkProps.appendSystemDns = true;

        config.vpnProps.enable = false;
        config.vpnProps.systemProxy = false;
        config.vpnProps.ipv6 = true;
        config.vpnProps.allowBypass = false;
        config.vpnProps.dnsHijacking = true;
        config.vpnProps.accessControlProps.enable = true;
        config.vpnProps.accessControlProps.mode = AccessControlMode::acceptSelected;
        config.vpnProps.accessControlProps.acceptList = { u"com.example.a"_s };
        config.vpnProps.accessControlProps.rejectList = { u"com.example.b"_s, u"com.example.c"_s };
        config.vpnProps.accessControlProps.sort = AccessSortType::time;
        config.vpnProps.accessControlProps.isFilterSystemApp = false;
        config.vpnProps.accessControlProps.isFilterNonInternetApp = false;

        // A default theme has a seed colour, so having none is the changed value here.
        config.themeProps.primaryColor = std::nullopt;
        config.themeProps.primaryColors = { 0xFF112233, 0xFFFFFFFF };
        config.themeProps.themeMode = ThemeMode::system;
        config.themeProps.schemeVariant = SchemeVariant::fruitSalad;
        config.themeProps.pureBlack = true;
        // 1.15 has no exact binary form, so the text written for it must read back as the very
        // same double. The 0.1 in the window record tests the same thing.
        config.themeProps.textScale = TextScale { true, 1.15 };

        config.proxiesStyleProps = { ProxiesType::list, ProxiesSortType::delay, ProxiesLayout::tight,
            ProxiesIconStyle::icon, ProxyCardType::min };
        config.windowProps = { 1234.5, 876.25, -20.0, 0.1 };
        config.patchClashConfig.mixedPort = 7890;
        config.patchClashConfig.mode = Mode::global;
        config.patchClashConfig.tun.enable = true;
        config.excludeSSIDs = { u"Office"_s, u"咖啡店"_s };
        return config;
    }
}

// Three kinds of emptiness lead to the same record: no document at all, a JSON null and an object
// without keys.
TEST(ConfigTest, NoDocumentAndEmptyDocumentGiveTheDefaults)
{
    const auto none = Config::realFromJson(std::nullopt);
    // Fatal, since the reference taken below looks into this result.
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(*none, Config {});
    EXPECT_EQ(Config::realFromJson(Json(nullptr)).value(), Config {});
    EXPECT_EQ(decoded(Json::object()), Config {});

    const Config &config = *none;
    EXPECT_FALSE(config.currentProfileId.has_value());
    EXPECT_FALSE(config.overrideDns);
    EXPECT_TRUE(config.hotKeyActions.isEmpty());
    EXPECT_FALSE(config.davProps.has_value());
    EXPECT_TRUE(config.excludeSSIDs.isEmpty());
    EXPECT_EQ(config.appSettingProps, AppSettingProps {});
    EXPECT_EQ(config.themeProps, ThemeProps {});
    // Zero width and height mean that no size is stored yet, and WindowProps::size() then supplies
    // one. The position is absent instead of zero, because zero is a valid coordinate.
    EXPECT_EQ(config.windowProps, (WindowProps { 0, 0, std::nullopt, std::nullopt }));
}

TEST(ConfigTest, FullRecordRoundTripsThroughJsonText)
{
    const Config config = changedConfig();
    // Going through text and not just through the Json value brings number formatting and parsing
    // into the test as well.
    const std::string text = config.toJson().dump();
    EXPECT_EQ(decoded(Json::parse(text)), config);
    // Exact beyond 2^53.
    EXPECT_NE(text.find("\"currentProfileId\":1152921504606846979"), std::string::npos);

    const Config defaults;
    // The default record is the case full of nulls: the absent profile id and WebDAV account are
    // written as null and must read back as absent.
    EXPECT_EQ(decoded(Json::parse(defaults.toJson().dump())), defaults);
}

// ElementsAre compares position by position, so a key that is added, dropped, renamed or moved
// fails here. Absent values must still appear as null instead of being left out.
TEST(ConfigTest, EncodesEveryKeyInOrderWithNullForAbsentValues)
{
    const Json json = Config {}.toJson();
    EXPECT_THAT(keysOf(json),
        testing::ElementsAre("currentProfileId", "overrideDns", "hotKeyActions", "appSettingProps", "davProps",
            "networkProps", "vpnProps", "themeProps", "proxiesStyleProps", "windowProps", "patchClashConfig",
            "excludeSSIDs"));
    EXPECT_TRUE(json.at("currentProfileId").is_null());
    EXPECT_TRUE(json.at("davProps").is_null());

    EXPECT_THAT(keysOf(json.at("appSettingProps")),
        testing::ElementsAre("locale", "dashboardWidgets", "onlyStatisticsProxy", "autoLaunch", "silentLaunch",
            "autoRun", "openLogs", "closeConnections", "testUrl", "isAnimateToPage", "autoCheckUpdate", "showLabel",
            "disclaimerAccepted", "crashlyticsTip", "crashlytics", "minimizeOnExit", "hidden", "developerMode",
            "restoreStrategy", "showTrayTitle"));
    // Cards are stored by name, in display order. This is the same default list that defaultCards
    // spells out below as enum values.
    EXPECT_EQ(json.at("appSettingProps").at("dashboardWidgets"),
        Json::parse(R"(["melvoraAccount","connectButton","currentRoute","networkSpeed","outboundMode"])"));
    EXPECT_THAT(keysOf(json.at("themeProps")),
        testing::ElementsAre("primaryColor", "primaryColors", "themeMode", "schemeVariant", "pureBlack", "textScale"));
    // Colours are stored as plain numbers with the alpha in the top byte, so this one is written
    // as 4286340342.
    EXPECT_EQ(json.at("themeProps").at("primaryColor"), 0xFF7C5CF6);
    EXPECT_THAT(keysOf(json.at("windowProps")), testing::ElementsAre("width", "height", "top", "left"));
    EXPECT_THAT(keysOf(json.at("vpnProps").at("accessControlProps")),
        testing::ElementsAre(
            "enable", "mode", "acceptList", "rejectList", "sort", "isFilterSystemApp", "isFilterNonInternetApp"));

    // Entry 0 is the start action. Its key 0x70004 is 7 * 65536 + 4, hence 458756 in the document,
    // and the modifiers become an array of names.
    const Json hotKey = changedConfig().toJson().at("hotKeyActions").at(0);
    EXPECT_EQ(hotKey, Json::parse(R"({"action":"start","key":458756,"modifiers":["meta","shift"]})"));
}

// Equality, hash and text must all follow from the field values, not from where the collections
// are stored.
TEST(ConfigTest, EqualRecordsHashEquallyAndShowTheirFields)
{
    const Config config = changedConfig();
    // Decoded from text, so this record shares no list with the first one. Equal hashes therefore
    // have to come from the contents.
    const Config again = decoded(Json::parse(config.toJson().dump()));
    EXPECT_EQ(qHash(config), qHash(again));
    // Different records may in general share a hash. This only shows that the fields have some
    // influence on it.
    EXPECT_NE(qHash(config), qHash(Config {}));

    // Copies share their collections; a changed copy is unequal.
    Config copy = config;
    EXPECT_TRUE(copy.excludeSSIDs.isSameAs(config.excludeSSIDs));
    // Assigning gives the copy a list of its own, while the original keeps both its entries.
    copy.excludeSSIDs = { u"Office"_s };
    EXPECT_NE(copy, config);

    // Only the start of the text is pinned, which leaves later fields free to change. The id must
    // show all its digits and not a rounded form.
    EXPECT_TRUE(config.toString().startsWith(u"Config(currentProfileId: 1152921504606846979, overrideDns: true, "_s));
}

// --- Decoding a settings document, case by case ------------------------------

struct DocumentCase
{
    const char *name;
    // Must be well-formed JSON, because it is parsed before the decoder under test sees it.
    const char *json;
    /// Checks the decoded record; empty when the decode must fail.
    std::function<void(const Config &)> check;
};

// GoogleTest finds this overload through the namespace of the type, so it has to stay beside the
// struct. Without it a failing case would be shown as raw bytes.
void PrintTo(const DocumentCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class ConfigDocumentTest : public testing::TestWithParam<DocumentCase>
{
};

TEST_P(ConfigDocumentTest, Decodes)
{
    const DocumentCase &testCase = GetParam();
    const auto result = Config::fromJson(Json::parse(testCase.json));
    // An empty std::function converts to false, which is how the {} in the table asks for a
    // failure.
    if (!testCase.check) {
        // Fatal, because the next line reads the error, which exists only when the decode failed.
        ASSERT_FALSE(result.has_value()) << result->toString().toStdString();
        EXPECT_FALSE(result.error().isEmpty());
        return;
    }
    // The check dereferences the result, so a failed decode has to end the test here.
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    testCase.check(*result);
}

// A third member of {} means that the decode must fail. Numbers meant as integers lose their
// fraction, so 12.9 gives id 12, while a number in quotes is refused. Null counts as missing, but
// an empty list is a real value and replaces the default entries. A bad field inside
// appSettingProps or themeProps resets that record alone; if either is not an object at all, the
// document fails.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigDocumentTest,
    testing::Values(DocumentCase { "fractional_profile_id_truncates", R"({"currentProfileId": 12.9})",
                        [](const Config &c) { EXPECT_EQ(c.currentProfileId, ProfileId(12)); } },
        DocumentCase { "profile_id_keeps_every_bit", R"({"currentProfileId": 9223372036854775807})",
            [](const Config &c) { EXPECT_EQ(c.currentProfileId, ProfileId(std::numeric_limits<qint64>::max())); } },
        DocumentCase { "profile_id_as_text_fails", R"({"currentProfileId": "12"})", {} },
        DocumentCase { "null_values_take_defaults",
            R"({"currentProfileId": null, "overrideDns": null, "hotKeyActions": null,
                         "appSettingProps": null, "networkProps": null, "themeProps": null,
                         "excludeSSIDs": null, "patchClashConfig": null})",
            [](const Config &c) { EXPECT_EQ(c, Config {}); } },
        DocumentCase { "override_dns_as_text_fails", R"({"overrideDns": "true"})", {} },
        DocumentCase { "bad_app_setting_resets_the_whole_record",
            R"({"appSettingProps": {"autoRun": true, "testUrl": 5}, "overrideDns": true})",
            [](const Config &c) {
                // The numeric testUrl spoils the record, so the valid autoRun next to it is lost
                // too. overrideDns lies outside that record and keeps its value.
                EXPECT_EQ(c.appSettingProps, AppSettingProps {});
                EXPECT_TRUE(c.overrideDns);
            } },
        DocumentCase { "app_settings_as_text_fail", R"({"appSettingProps": "x"})", {} },
        DocumentCase { "unknown_theme_mode_resets_the_whole_theme",
            R"({"themeProps": {"pureBlack": true, "themeMode": "sepia"}})",
            [](const Config &c) { EXPECT_EQ(c.themeProps, ThemeProps {}); } },
        DocumentCase { "theme_as_array_fails", R"({"themeProps": []})", {} },
        DocumentCase { "unknown_route_mode_fails", R"({"networkProps": {"routeMode": "Config"}})", {} },
        DocumentCase { "bypass_number_fails", R"({"networkProps": {"bypassDomain": ["a", 1]}})", {} },
        DocumentCase { "empty_bypass_list_replaces_defaults", R"({"networkProps": {"bypassDomain": []}})",
            [](const Config &c) { EXPECT_TRUE(c.networkProps.bypassDomain.isEmpty()); } },
        DocumentCase { "null_access_control_gives_defaults",
            R"({"vpnProps": {"ipv6": true, "accessControlProps": null}})",
            [](const Config &c) {
                // The null resets only the nested record; its sibling ipv6 stays as stored.
                EXPECT_TRUE(c.vpnProps.ipv6);
                EXPECT_EQ(c.vpnProps.accessControlProps, AccessControlProps {});
            } },
        DocumentCase {
            "access_control_unknown_sort_fails", R"({"vpnProps": {"accessControlProps": {"sort": "size"}}})", {} },
        DocumentCase { "dav_null_and_missing_give_none", R"({"davProps": null})",
            [](const Config &c) {
                EXPECT_FALSE(c.davProps.has_value());
                // An absent account is written back as null, so the key does not vanish from the
                // document.
                EXPECT_TRUE(c.toJson().at("davProps").is_null());
            } },
        DocumentCase { "dav_without_file_name_gets_backup_zip", R"({"davProps": {"uri": "https://d", "user": "u"}})",
            [](const Config &c) {
                ASSERT_TRUE(c.davProps.has_value());
                // Of the four account fields only the file name has a non-empty fallback. A
                // missing password reads as empty, while a missing uri or user is an error.
                EXPECT_EQ(c.davProps->fileName, u"backup.zip"_s);
                EXPECT_TRUE(c.davProps->password.isEmpty());
            } },
        DocumentCase { "dav_without_uri_fails", R"({"davProps": {"user": "u"}})", {} },
        DocumentCase { "hot_key_modifiers_collapse",
            R"({"hotKeyActions": [{"action": "view", "key": 4.7, "modifiers": ["shift", "shift"]}]})",
            [](const Config &c) {
                // Fatal, since the next line takes entry 0.
                ASSERT_EQ(c.hotKeyActions.size(), 1);
                const HotKeyAction &hotKey = c.hotKeyActions->at(0);
                EXPECT_EQ(hotKey.action, HotAction::view);
                // The key code 4.7 is cut to 4, not rounded to 5.
                EXPECT_EQ(hotKey.key, 4);
                // Modifiers form a set, so the two shift entries in the document leave one.
                EXPECT_EQ(hotKey.modifiers, KeyboardModifierSet { KeyboardModifier::shift });
            } },
        DocumentCase { "hot_key_modifier_order_does_not_matter",
            R"({"hotKeyActions": [{"action": "mode", "modifiers": ["alt", "fn"]}]})",
            [](const Config &c) {
                // Lists fn before alt, the reverse of the document, to show that neither equality
                // nor hash depends on the order.
                HotKeyAction expected { HotAction::mode, std::nullopt,
                    { KeyboardModifier::fn, KeyboardModifier::alt } };
                EXPECT_EQ(c.hotKeyActions->at(0), expected);
                EXPECT_EQ(qHash(c.hotKeyActions->at(0)), qHash(expected));
            } },
        DocumentCase { "hot_key_unknown_modifier_fails",
            R"({"hotKeyActions": [{"action": "view", "modifiers": ["super"]}]})", {} },
        DocumentCase { "hot_key_without_action_fails", R"({"hotKeyActions": [{"key": 4}]})", {} },
        DocumentCase { "hot_key_action_case_matters", R"({"hotKeyActions": [{"action": "Start"}]})", {} },
        DocumentCase { "hot_key_that_is_no_object_fails", R"({"hotKeyActions": ["start"]})", {} },
        DocumentCase { "ssid_number_fails", R"({"excludeSSIDs": ["home", 3]})", {} },
        DocumentCase { "unknown_card_type_fails", R"({"proxiesStyleProps": {"cardType": "tiny"}})", {} },
        DocumentCase { "window_width_as_text_fails", R"({"windowProps": {"width": "800"}})", {} },
        DocumentCase { "window_position_null_gives_none", R"({"windowProps": {"width": 800, "top": null}})",
            [](const Config &c) {
                // The record keeps the stored 800. Raising it to the smallest opening width of 900
                // is left to size().
                EXPECT_EQ(c.windowProps.width, 800.0);
                EXPECT_FALSE(c.windowProps.top.has_value());
            } },
        DocumentCase { "overlay_as_text_fails", R"({"patchClashConfig": "mixed-port: 1"})", {} },
        DocumentCase { "overlay_error_passes_through", R"({"patchClashConfig": {"mixed-port": "x"}})", {} },
        DocumentCase { "old_keys_are_ignored_and_dropped", R"({"proxiesStyle": {"type": "list"}, "overrideDns": true})",
            [](const Config &c) {
                // Unknown keys cause no error, but they are not carried along either: the next
                // encode drops them. The old list type under proxiesStyle is not moved to
                // proxiesStyleProps.
                EXPECT_TRUE(c.overrideDns);
                EXPECT_FALSE(c.toJson().contains("proxiesStyle"));
            } },
        DocumentCase { "document_that_is_no_object_fails", R"([])", {} }),
    CaseName());

// Covers records that have a complete default and report errors. DAVProps is tested on its own
// because it fails without a uri or a user.
TEST(ConfigTest, SubRecordsReadNullAsTheirDefaultsAndFailOnAnotherType)
{
    // A failing ASSERT returns from this lambda only, so the records further down are still
    // checked.
    const auto check = [](const auto &defaults) {
        using Record = std::decay_t<decltype(defaults)>;
        const auto fromNull = Record::fromJson(Json(nullptr));
        ASSERT_TRUE(fromNull.has_value()) << fromNull.error().toStdString();
        EXPECT_EQ(*fromNull, defaults);
        // An array is valid JSON of the wrong type. The error has to name both the expected and
        // the found type, so the message is compared in full.
        const auto fromArray = Record::fromJson(Json::array());
        ASSERT_FALSE(fromArray.has_value());
        EXPECT_EQ(fromArray.error(), u"expected object, got array"_s);
    };
    check(TextScale {});
    check(ProxiesStyleProps {});
    check(AccessControlProps {});
    check(VpnProps {});
    check(WindowProps {});
    check(NetworkProps {});
}

// --- Application settings ----------------------------------------------------

struct CardsCase
{
    const char *name;
    const char *json;
    // What is left after hidden cards are dropped, or the default list if the stored one cannot be
    // read.
    std::vector<DashboardWidget> expected;
};

// Same purpose as the overload for DocumentCase: failing cases are reported by name.
void PrintTo(const CardsCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class DashboardWidgetsTest : public testing::TestWithParam<CardsCase>
{
};

// Written out instead of taken from AppSettingProps {}, so a change to the built-in list makes
// null_gives_defaults fail. The order counts.
const std::vector<DashboardWidget> defaultCards { DashboardWidget::melvoraAccount, DashboardWidget::connectButton,
    DashboardWidget::currentRoute, DashboardWidget::networkSpeed, DashboardWidget::outboundMode };

// Each list is decoded twice, by itself and inside a settings object, and both ways must agree.
TEST_P(DashboardWidgetsTest, DecodesTheCardList)
{
    const CardsCase &testCase = GetParam();
    const Json json = Json::parse(testCase.json);
    const SharedList<DashboardWidget> cards = dashboardWidgetsSafeFormJson(json);
    // The parentheses matter: with braces, std::vector would deduce a vector holding two iterators
    // instead of copying the range.
    EXPECT_EQ(std::vector(cards.begin(), cards.end()), testCase.expected);

    // Inside the object only the card list falls back; the rest still decodes.
    Json object = Json::parse(R"({"autoRun": true})");
    object["dashboardWidgets"] = json;
    const AppSettingProps props = AppSettingProps::safeFromJson(object);
    // autoRun shows that an unreadable card did not reset the surrounding record, unlike a bad
    // value in another field.
    EXPECT_TRUE(props.autoRun);
    EXPECT_EQ(props.dashboardWidgets, cards);
}

// Hiding and failing differ. ["tunButton", "systemProxyButton"] names known cards that are
// dropped, which leaves an empty list and not the defaults. ["connectButton", "weather"] holds an
// unknown name, so even the good first entry is given up and all five default cards return. Null
// or a number as an element has the same effect as an unknown name.
INSTANTIATE_TEST_SUITE_P(Cases, DashboardWidgetsTest,
    testing::Values(CardsCase { "null_gives_defaults", "null", defaultCards },
        CardsCase { "empty_stays_empty", "[]", {} },
        CardsCase { "desktop_hidden_cards_are_dropped", R"(["tunButton", "systemProxyButton"])", {} },
        CardsCase { "hidden_cards_dropped_order_kept",
            R"(["intranetIp", "tunButton", "trafficUsage", "systemProxyButton", "vpnButton"])",
            { DashboardWidget::intranetIp, DashboardWidget::trafficUsage, DashboardWidget::vpnButton } },
        CardsCase { "unknown_name_resets_all", R"(["connectButton", "weather"])", defaultCards },
        CardsCase { "name_case_matters", R"(["ConnectButton"])", defaultCards },
        CardsCase { "null_element_resets_all", R"(["connectButton", null])", defaultCards },
        CardsCase { "number_element_resets_all", R"([1])", defaultCards },
        CardsCase { "duplicates_stay", R"(["connectButton", "connectButton"])",
            { DashboardWidget::connectButton, DashboardWidget::connectButton } }),
    CaseName());

// A card list that is no array at all, like "x" here, resets the whole record, whereas a bad
// element inside an array resets only the list.
TEST(AppSettingPropsTest, AnyBadValueGivesTheDefaultRecord)
{
    // Each text also holds a valid autoRun. If just the bad field were replaced, autoRun would
    // stay true and the comparison would fail. The 0 for minimizeOnExit shows that numbers do not
    // pass as booleans.
    for (const char *json : { R"({"autoRun": true, "restoreStrategy": "merge"})", R"({"autoRun": true, "locale": 7})",
             R"({"autoRun": true, "minimizeOnExit": 0})", R"({"autoRun": true, "dashboardWidgets": "x"})" })
        EXPECT_EQ(AppSettingProps::safeFromJson(Json::parse(json)), AppSettingProps {}) << json;

    // The counterpart to the loop: the same autoRun without a bad neighbour is kept, and the
    // remaining fields take their defaults.
    AppSettingProps onlyAutoRun;
    onlyAutoRun.autoRun = true;
    EXPECT_EQ(AppSettingProps::safeFromJson(Json::parse(R"({"autoRun": true})")), onlyAutoRun);
    EXPECT_EQ(AppSettingProps::safeFromJson(Json(nullptr)), AppSettingProps {});

    const AppSettingProps strategy = AppSettingProps::safeFromJson(Json::parse(R"({"restoreStrategy": "override"})"));
    EXPECT_EQ(strategy.restoreStrategy, RestoreStrategy::override);
}

// Fixes the scheme and the end of the address but leaves the host open, so the default can move to
// another host without touching this test.
TEST(AppSettingPropsTest, DefaultTestUrlIsAnHttpsNoContentProbe)
{
    const QString url = AppSettingProps {}.testUrl;
    EXPECT_TRUE(url.startsWith(u"https://"_s));
    EXPECT_TRUE(url.endsWith(u"/generate_204"_s));
    // Any text is taken as it is.
    EXPECT_EQ(AppSettingProps::safeFromJson(Json::parse(R"({"testUrl": "not a url"})")).testUrl, u"not a url"_s);
}

// --- Network settings ----------------------------------------------------------

TEST(NetworkPropsTest, EmptyObjectGivesDefaultsWithTheSeventeenBypassEntries)
{
    // Decoding an empty object must equal a freshly built record, so the defaults in the decoder
    // and in the struct cannot drift apart.
    const auto props = NetworkProps::fromJson(Json::object());
    ASSERT_TRUE(props.has_value());
    EXPECT_EQ(*props, NetworkProps {});
    EXPECT_FALSE(props->systemProxy);
    EXPECT_EQ(props->routeMode, RouteMode::config);
    EXPECT_TRUE(props->autoSetSystemDns);
    EXPECT_FALSE(props->appendSystemDns);

    const Json json = props->toJson();
    EXPECT_EQ(json.at("routeMode"), "config");
    const Json &bypass = json.at("bypassDomain");
    // Fatal, because fixed positions are read below. The 17 are the five entries checked by shape
    // plus the twelve compared exactly.
    ASSERT_EQ(bypass.size(), 17u);
    // These four start with a wildcard that is not followed by a dot, so the pattern also takes in
    // the bare name and not just its subdomains.
    for (const std::size_t i : { 0u, 1u, 2u, 4u }) {
        const std::string entry = bypass[i].get<std::string>();
        EXPECT_EQ(entry.front(), '*') << entry;
        EXPECT_NE(entry[1], '.') << entry;
    }
    // Entry 3 is the one among the first five without a wildcard.
    EXPECT_EQ(bypass[3].get<std::string>().find('*'), std::string::npos);
    // Compares the last twelve entries in order. 172.2* stands for 172.20 to 172.29 in a single
    // entry and closes the gap between 172.19.* and 172.30.*.
    EXPECT_EQ(std::vector<Json>(bypass.begin() + 5, bypass.end()),
        std::vector<Json>(Json::parse(R"(["localhost", "*.local", "127.*", "10.*", "172.16.*", "172.17.*",
                                                "172.18.*", "172.19.*", "172.2*", "172.30.*", "172.31.*",
                                                "192.168.*"])")));
}

// --- Theme, window, WebDAV --------------------------------------------------------

TEST(ThemePropsTest, DecodesAsStoredNotAsBuilt)
{
    // Building and decoding differ on purpose-built defaults: a new theme has this seed colour,
    // while an empty stored object has none. A theme that cannot be read counts as new and gets
    // the seed colour back.
    EXPECT_EQ(ThemeProps {}.primaryColor, 0xFF7C5CF6);
    // A stored theme without a seed colour has none.
    EXPECT_FALSE(ThemeProps::safeFromJson(Json::object()).primaryColor.has_value());
    // The fraction is cut off: 4286340342 is 0xFF7C5CF6. The value is above the signed 32-bit
    // range, so it must not pass through an int.
    EXPECT_EQ(ThemeProps::safeFromJson(Json::parse(R"({"primaryColor": 4286340342.9})")).primaryColor, 0xFF7C5CF6);

    EXPECT_TRUE(ThemeProps::safeFromJson(Json::parse(R"({"primaryColors": []})")).primaryColors.isEmpty());
    // One unreadable colour resets the whole theme, the valid pureBlack included.
    EXPECT_EQ(ThemeProps::safeFromJson(Json::parse(R"({"pureBlack": true, "primaryColors": ["red"]})")), ThemeProps {});

    // A partial text scale is filled up: only enable is stored, so the factor is 1.0.
    const ThemeProps scaled = ThemeProps::safeFromJson(Json::parse(R"({"textScale": {"enable": true}})"));
    EXPECT_EQ(scaled.textScale, (TextScale { true, 1.0 }));
    // An error in the nested record also reaches the theme and resets it.
    EXPECT_EQ(ThemeProps::safeFromJson(Json::parse(R"({"textScale": {"scale": "big"}})")), ThemeProps {});
    EXPECT_EQ(
        ThemeProps::safeFromJson(Json::parse(R"({"schemeVariant": "rainbow"})")).schemeVariant, SchemeVariant::rainbow);
}

TEST(ThemePropsTest, SchemeVariantsMapOneToOneOntoTheToolkit)
{
    EXPECT_EQ(toMaterial(ThemeProps {}.schemeVariant), material::defaultVariant);
    EXPECT_EQ(toMaterial(SchemeVariant::tonalSpot), material::SchemeVariant::tonalSpot);
    EXPECT_EQ(toMaterial(SchemeVariant::fruitSalad), material::SchemeVariant::fruitSalad);
    // A set keeps one entry per target. If two variants mapped to the same toolkit variant, it
    // would end up smaller than the number of enum names.
    std::set<material::SchemeVariant> mapped;
    for (const SchemeVariant variant : enumValues<SchemeVariant>())
        mapped.insert(toMaterial(variant));
    EXPECT_EQ(mapped.size(), EnumTraits<SchemeVariant>::names.size());
}

// The stored size is adjusted before use. 0 x 0 gives the standard 1040 x 760. Otherwise each side
// is raised to its minimum of 900 or 660 by itself: 800 x 700 becomes 900 x 700, and 1200 x 500
// becomes 1200 x 660.
TEST(WindowPropsTest, OpeningSize)
{
    const auto sizeOf = [](double width, double height) {
        WindowProps props;
        props.width = width;
        props.height = height;
        return props.size();
    };
    EXPECT_EQ(sizeOf(0, 0), QSizeF(1040, 760));
    EXPECT_EQ(sizeOf(800, 700), QSizeF(900, 700));
    EXPECT_EQ(sizeOf(1200, 500), QSizeF(1200, 660));
    // One negative side discards both, so the usable width of 1200 is not kept.
    EXPECT_EQ(sizeOf(1200, -1), QSizeF(1040, 760));
    EXPECT_EQ(sizeOf(1500.5, 900), QSizeF(1500.5, 900));
}

// The password travels one way. It is accepted from a document, but must appear neither in the
// encoded record nor in its text form.
TEST(DAVPropsTest, PasswordIsReadButNeverWrittenOrShown)
{
    const auto props = DAVProps::fromJson(
        Json::parse(R"({"uri": "https://d", "user": "u", "password": "hunter2", "fileName": null})"));
    ASSERT_TRUE(props.has_value());
    EXPECT_EQ(props->password, u"hunter2"_s);
    // A null file name is treated like a missing one.
    EXPECT_EQ(props->fileName, u"backup.zip"_s);
    EXPECT_THAT(keysOf(props->toJson()), testing::ElementsAre("uri", "user", "fileName"));
    EXPECT_FALSE(props->toString().contains(u"hunter2"_s));

    // The password may be missing, but one that is present must be text.
    EXPECT_FALSE(DAVProps::fromJson(Json::parse(R"({"uri": "https://d", "user": "u", "password": 1})")).has_value());
    EXPECT_FALSE(DAVProps::fromJson(Json::parse(R"({"uri": "https://d"})")).has_value());
}
