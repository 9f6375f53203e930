/*
 * Checks how a subscription profile is read from and written to JSON, compared, hashed, printed,
 * labelled and looked up, together with its traffic quota, its links to rules and the typed ids
 * these records use. Parameterised suites feed a table of inputs and expected results to one short
 * body, while the single tests take a record through several steps. Many records start from the
 * profile() helper and then get only the fields their test is about. JSON is compared as dumped
 * text where key order and exact digits matter, and as records where only the content matters.
 */
#include "models/Profile.h"
#include "CaseNames.h"
#include "FreshIds.h"
#include "models/ProfileRuleLink.h"
#include "models/SubscriptionInfo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimeZone>

#include "RecordTestSupport.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::HasSubstr;

namespace
{
    // Above 2^53: a double would round it.
    constexpr qint64 bigProfileId = (qint64(1) << 60) + 7;

    // Sets just the id, the label and the duration; the other fields keep the defaults of Profile.
    // The 24h is part of the text that TextForm expects, and the equality test relies on it
    // differing from 1h, so a change here reaches those tests.
    Profile profile(qint64 id, const QString &label)
    {
        Profile p;
        p.id = ProfileId(id);
        p.label = label;
        p.autoUpdateDuration = 24h;
        return p;
    }

    // --- subscription-userinfo header ---------------------------------------

    struct HeaderCase
    {
        const char *name;
        // std::nullopt stands for a header that was not sent, as opposed to one sent empty. Both
        // must give four zeros.
        std::optional<QString> header;
        // The braced values in the table run in the order upload, download, total, expire.
        SubscriptionInfo expected;
    };

    class SubscriptionHeaderTest : public testing::TestWithParam<HeaderCase>
    {
    };

    TEST_P(SubscriptionHeaderTest, Parses)
    {
        EXPECT_EQ(SubscriptionInfo::formHString(GetParam().header), GetParam().expected);
    }

    // Two kinds of bad input must stay apart. A value that is no integer only leaves its own field
    // at 0, so "expire=1.7e9; total=5" still gives total 5. A negative number or an expire past
    // 253402300799 empties the whole result, even when valid parts stand beside it. A repeated key
    // takes its last value, good or bad: "total=5; total=x" ends at 0. Byte counts such as 2^53 +
    // 1 are refused, while 1000 * 2^40 passes.
    INSTANTIATE_TEST_SUITE_P(Headers, SubscriptionHeaderTest,
        testing::Values(HeaderCase { "absent", std::nullopt, { 0, 0, 0, 0 } },
            HeaderCase {
                "full", u"upload=10; download=20; total=1000; expire=1700000000"_s, { 10, 20, 1000, 1700000000 } },
            HeaderCase { "noBlanks", u"upload=1;download=2"_s, { 1, 2, 0, 0 } },
            HeaderCase { "blanksAroundEquals", u"upload = 1; total = 8"_s, { 1, 0, 8, 0 } },
            HeaderCase { "blanksAroundDigitsAndSign", u"upload= +7 ;download=3"_s, { 7, 3, 0, 0 } },
            HeaderCase { "exponentIsNoInteger", u"expire=1.7e9; total=5"_s, { 0, 0, 5, 0 } },
            HeaderCase { "onlyTotal", u"total=5"_s, { 0, 0, 5, 0 } },
            HeaderCase { "laterPartReplaces", u"total=5; total=9"_s, { 0, 0, 9, 0 } },
            HeaderCase { "laterBadValueClears", u"total=5; total=x"_s, { 0, 0, 0, 0 } },
            HeaderCase { "keysInAnyCase", u"Upload=5; TOTAL=6; Total=7"_s, { 5, 0, 7, 0 } },
            // Nonsense is no quota at all, never "-10B / -1B · 1969-12-31".
            HeaderCase { "negativeBytes", u"upload=-10; download=0; total=-1; expire=1700000000"_s, { 0, 0, 0, 0 } },
            HeaderCase { "negativeExpire", u"upload=1; total=5; expire=-1"_s, { 0, 0, 0, 0 } },
            HeaderCase { "expireAfterTheYear9999", u"total=5; expire=253402300800"_s, { 0, 0, 0, 0 } },
            HeaderCase { "lastSecondOfTheYear9999", u"total=5; expire=253402300799"_s, { 0, 0, 5, 253402300799 } },
            HeaderCase { "bytesBeyondExactDoubles", u"total=9007199254740993"_s, { 0, 0, 0, 0 } },
            HeaderCase { "extraPiecesIgnored", u"upload=1=2"_s, { 1, 0, 0, 0 } },
            HeaderCase { "bigValue", u"total=1099511627776000"_s, { 0, 0, 1099511627776000, 0 } },
            HeaderCase { "overflowIsNoValue", u"total=99999999999999999999"_s, { 0, 0, 0, 0 } },
            // Sloppy headers many servers send: skipped parts, not a failed update.
            HeaderCase { "trailingSemicolon", u"upload=0; download=2375927; total=10737418240; expire=1700000000;"_s,
                { 0, 2375927, 10737418240, 1700000000 } },
            HeaderCase { "emptyPartBetween", u"upload=1;;download=2"_s, { 1, 2, 0, 0 } },
            HeaderCase { "partWithoutEquals", u"plan; upload=4"_s, { 4, 0, 0, 0 } },
            HeaderCase { "empty", u""_s, { 0, 0, 0, 0 } }),
        CaseName());

    // --- SubscriptionInfo JSON ----------------------------------------------

    TEST(SubscriptionInfoTest, JsonRoundTripAndLenientKeys)
    {
        // The total is 2^55 + 1, where neighbouring doubles lie 8 apart. Any detour through a
        // double would end in 968 instead of 969, so the dump proves that the number stays an
        // integer on the way out.
        const SubscriptionInfo info { 1, 2, (qint64(1) << 55) + 1, 1700000000 };
        EXPECT_EQ(info.toJson().dump(), R"({"upload":1,"download":2,"total":36028797018963969,"expire":1700000000})");
        EXPECT_EQ(SubscriptionInfo::fromJson(info.toJson()).value(), info);

        // Three lenient rules at once: a null counts as 0, a missing key counts as 0, and a
        // fraction is cut off, not rounded, so 12.9 becomes 12.
        EXPECT_EQ(SubscriptionInfo::fromJson(json(R"({"upload":null,"total":12.9})")).value(),
            (SubscriptionInfo { 0, 0, 12, 0 }));
        EXPECT_EQ(SubscriptionInfo::fromJson(json("{}")).value(), SubscriptionInfo {});

        // Leniency ends at the type: a number written as text is an error, even though "1" could
        // be converted. The message has to name the key so that the bad field can be found.
        const auto bad = SubscriptionInfo::fromJson(json(R"({"upload":"1"})"));
        ASSERT_FALSE(bad.has_value());
        EXPECT_THAT(bad.error().toStdString(), HasSubstr("upload"));
        EXPECT_EQ(info.toString(),
            u"SubscriptionInfo(upload: 1, download: 2, total: 36028797018963969, expire: 1700000000)"_s);
    }

    // --- Profile JSON --------------------------------------------------------

    TEST(ProfileTest, FullRecordRoundTripsWithKeyOrderAndExactIds)
    {
        // Sets the optional fields too and moves the flags away from their defaults, so a field
        // that is forgotten in toJson, fromJson or the comparison shows up as a difference.
        Profile p = profile(bigProfileId, u"Work"_s);
        p.currentGroupName = u"Proxy"_s;
        p.url = u"https://sub.example.com/api?token=x"_s;
        p.lastUpdateDate = QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 456), QTimeZone::utc());
        // Durations are stored in whole microseconds: 90 min = 5400 s, written as 5400000000.
        p.autoUpdateDuration = 90min;
        p.subscriptionInfo = SubscriptionInfo { 1, 2, 3, 4 };
        p.autoUpdate = false;
        // "Proxy" is put in before "Auto", against the alphabet, here and in the set below. The
        // expected text has the same order, so it fails if the collections or the JSON writer
        // start sorting.
        p.selectedMap = TextMap { { u"Proxy"_s, u"HK 01"_s }, { u"Auto"_s, u"JP"_s } };
        p.unfoldSet = TextSet { u"Proxy"_s, u"Auto"_s };
        p.overwriteType = OverwriteType::script;
        // One less than the profile id and still above 2^53. As doubles the two ids would round to
        // the same number, so mixing them up or losing digits is noticed.
        p.scriptId = ScriptId(bigProfileId - 1);
        p.order = 3;

        // The dump pins the key order and the spelling of each value as well as the content.
        // Renaming or moving a key breaks this text on purpose, since stored records depend on the
        // names.
        const Json encoded = p.toJson();
        EXPECT_EQ(encoded.dump(),
            R"({"id":1152921504606846983,"label":"Work","currentGroupName":"Proxy",)"
            R"("url":"https://sub.example.com/api?token=x","lastUpdateDate":"2024-03-05T10:20:30.456Z",)"
            R"("autoUpdateDuration":5400000000,"subscriptionInfo":{"upload":1,"download":2,"total":3,"expire":4},)"
            R"("autoUpdate":false,"selectedMap":{"Proxy":"HK 01","Auto":"JP"},"unfoldSet":["Proxy","Auto"],)"
            R"("overwriteType":"script","scriptId":1152921504606846982,"order":3})");

        // Goes through text and the parser instead of handing over the Json object, so digits lost
        // in dumping or parsing would show as well.
        const auto decoded = Profile::fromJson(Json::parse(encoded.dump()));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
        EXPECT_EQ(*decoded, p);
        EXPECT_EQ(qHash(*decoded), qHash(p));
        EXPECT_EQ(decoded->toString(), p.toString());
    }

    TEST(ProfileTest, MinimalRecordTakesDefaultsAndWritesNulls)
    {
        // Only id and autoUpdateDuration are required. 86400000000 microseconds are 24 hours.
        const auto decoded = Profile::fromJson(json(R"({"id":5,"autoUpdateDuration":86400000000})"));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
        EXPECT_EQ(decoded->label, QString());
        EXPECT_EQ(decoded->currentGroupName, std::nullopt);
        EXPECT_EQ(decoded->autoUpdateDuration, 24h);
        EXPECT_TRUE(decoded->autoUpdate);
        EXPECT_TRUE(decoded->selectedMap.isEmpty());
        EXPECT_TRUE(decoded->unfoldSet.isEmpty());
        EXPECT_EQ(decoded->overwriteType, OverwriteType::standard);
        // Absent optional fields are written as explicit nulls, and empty collections as {} and
        // []. A record written from defaults therefore still carries the complete set of keys.
        EXPECT_EQ(decoded->toJson().dump(),
            R"({"id":5,"label":"","currentGroupName":null,"url":"","lastUpdateDate":null,)"
            R"("autoUpdateDuration":86400000000,"subscriptionInfo":null,"autoUpdate":true,"selectedMap":{},)"
            R"("unfoldSet":[],"overwriteType":"standard","scriptId":null,"order":null})");

        // JSON null is read like a missing key.
        const auto nulls = Profile::fromJson(
            json(R"({"id":5.9,"autoUpdateDuration":86400000000.5,"label":null,"autoUpdate":null,"selectedMap":null,)"
                 R"("unfoldSet":null,"overwriteType":null,"subscriptionInfo":null})"));
        // The fractions in this input are cut off: 5.9 becomes id 5 and 86400000000.5 becomes 24
        // hours. That is why the result can equal the record decoded from the minimal input above.
        ASSERT_TRUE(nulls.has_value()) << nulls.error().toStdString();
        EXPECT_EQ(*nulls, *decoded);
    }

    TEST(ProfileTest, LastUpdateDateKeepsOffsetTimesAndLocalTimes)
    {
        Profile p = profile(1, u"x"_s);
        // The expected value is built in the zone of the machine. QDateTime compares points in
        // time, so the test holds in any zone as long as the written text keeps the instant.
        p.lastUpdateDate = QDateTime(QDate(2024, 1, 31), QTime(8, 5, 9, 120), Qt::LocalTime);
        const auto local = Profile::fromJson(p.toJson());
        ASSERT_TRUE(local.has_value());
        EXPECT_EQ(local->lastUpdateDate, p.lastUpdateDate);

        Json withOffset = p.toJson();
        // 08:05:09 at +08:00 is 00:05:09 UTC, and the microseconds .123456 are cut to 123 ms, as
        // QDateTime holds no finer unit.
        withOffset["lastUpdateDate"] = "2024-01-31T08:05:09.123456+08:00";
        const auto offset = Profile::fromJson(withOffset);
        ASSERT_TRUE(offset.has_value());
        EXPECT_EQ(offset->lastUpdateDate, QDateTime(QDate(2024, 1, 31), QTime(0, 5, 9, 123), QTimeZone::utc()));
    }

    struct BadProfileCase
    {
        const char *name;
        const char *json;
        // Text that the error must contain, usually the offending key; the rest of the wording is
        // free to change.
        const char *messagePart;
    };

    class ProfileDecodeFailureTest : public testing::TestWithParam<BadProfileCase>
    {
    };

    // One bad field rejects the whole record. There is no partly filled Profile to fall back on,
    // which keeps a damaged record from being taken for one with defaults.
    TEST_P(ProfileDecodeFailureTest, FailsAsAWhole)
    {
        const auto decoded = Profile::fromJson(json(GetParam().json));
        ASSERT_FALSE(decoded.has_value());
        EXPECT_THAT(decoded.error().toStdString(), HasSubstr(GetParam().messagePart));
    }

    // For the required id a null is as bad as a missing key, unlike for the optional fields. Enum
    // names are matched with their case, so "Script" fails, and the message lists the accepted
    // names. A fault inside the nested quota surfaces under its inner key, "total".
    INSTANTIATE_TEST_SUITE_P(Failures, ProfileDecodeFailureTest,
        testing::Values(BadProfileCase { "missingId", R"({"autoUpdateDuration":1})", "id" },
            BadProfileCase { "nullId", R"({"id":null,"autoUpdateDuration":1})", "id" },
            BadProfileCase { "textId", R"({"id":"5","autoUpdateDuration":1})", "id" },
            BadProfileCase { "missingDuration", R"({"id":5})", "autoUpdateDuration" },
            BadProfileCase {
                "selectedMapValueNotText", R"({"id":5,"autoUpdateDuration":1,"selectedMap":{"a":1}})", "selectedMap" },
            BadProfileCase { "unfoldSetNotArray", R"({"id":5,"autoUpdateDuration":1,"unfoldSet":"a"})", "unfoldSet" },
            BadProfileCase {
                "badDate", R"({"id":5,"autoUpdateDuration":1,"lastUpdateDate":"yesterday"})", "lastUpdateDate" },
            BadProfileCase { "unknownOverwriteTypeNamesSupported",
                R"({"id":5,"autoUpdateDuration":1,"overwriteType":"Script"})", "standard, script, custom" },
            BadProfileCase {
                "quotaValueNotNumber", R"({"id":5,"autoUpdateDuration":1,"subscriptionInfo":{"total":"1"}})", "total" },
            BadProfileCase { "labelNotText", R"({"id":5,"autoUpdateDuration":1,"label":7})", "label" },
            BadProfileCase { "notAnObject", R"([1])", "object" }),
        CaseName());

    TEST(ProfileTest, NormalProfileHasFreshIdAndDefaults)
    {
        // The two ids are drawn in separate statements, which fixes their order; the greater-than
        // check below needs a to be drawn first.
        const Profile a = Profile::normal(ProfileId(freshId()), u"Home"_s, u"https://example.com/sub"_s);
        const Profile b = Profile::normal(ProfileId(freshId()));
        EXPECT_GT(b.id, a.id);
        EXPECT_EQ(a.label, u"Home"_s);
        EXPECT_EQ(a.url, u"https://example.com/sub"_s);
        EXPECT_EQ(b.label, QString());
        EXPECT_EQ(b.url, QString());
        EXPECT_EQ(a.autoUpdateDuration, 24h);
        EXPECT_TRUE(a.autoUpdate);
        EXPECT_EQ(a.overwriteType, OverwriteType::standard);
        EXPECT_EQ(a.lastUpdateDate, std::nullopt);
        EXPECT_EQ(a.subscriptionInfo, std::nullopt);
        EXPECT_EQ(a.scriptId, std::nullopt);
        EXPECT_EQ(a.order, std::nullopt);
    }

    TEST(ProfileTest, EqualityIsDeepAndCopiesShareCollections)
    {
        Profile a = profile(1, u"A"_s);
        a.selectedMap = TextMap { { u"g1"_s, u"p1"_s }, { u"g2"_s, u"p2"_s } };
        a.unfoldSet = TextSet { u"g1"_s, u"g2"_s };
        Profile b = profile(1, u"A"_s);
        // Same entries in another order: maps and sets compare by entries.
        b.selectedMap = TextMap { { u"g2"_s, u"p2"_s }, { u"g1"_s, u"p1"_s } };
        b.unfoldSet = TextSet { u"g2"_s, u"g1"_s };
        EXPECT_EQ(a, b);
        EXPECT_EQ(qHash(a), qHash(b));
        // isSameAs tells shared storage from equal content: a and b hold the same entries but were
        // built separately, so they are equal without being the same.
        EXPECT_FALSE(a.selectedMap.isSameAs(b.selectedMap));

        const Profile copy = a;
        // Copying a Profile must not duplicate its collections; the copy refers to the storage of
        // the original.
        EXPECT_TRUE(copy.selectedMap.isSameAs(a.selectedMap));

        // Keeps both keys and changes only the value under g2, so a comparison that looked at keys
        // alone would fail here.
        b.selectedMap = TextMap { { u"g1"_s, u"p1"_s }, { u"g2"_s, u"other"_s } };
        EXPECT_NE(a, b);
        // Takes over all of a first, so that the duration set next is the one remaining
        // difference.
        b = a;
        b.autoUpdateDuration = 1h;
        EXPECT_NE(a, b);
    }

    TEST(ProfileTest, TextForm)
    {
        Profile p = profile(7, u"L"_s);
        p.selectedMap = TextMap { { u"g"_s, u"p"_s } };
        // 24 hours print as 24:00:00.000000 and do not wrap round to a day. Missing values print
        // as null, but an empty url prints as nothing.
        EXPECT_EQ(p.toString(),
            u"Profile(id: 7, label: L, currentGroupName: null, url: , lastUpdateDate: null, "
            u"autoUpdateDuration: 24:00:00.000000, subscriptionInfo: null, autoUpdate: true, selectedMap: {g: p}, "
            u"unfoldSet: [], overwriteType: OverwriteType.standard, scriptId: null, order: null)"_s);
    }

    // --- Labels --------------------------------------------------------------

    TEST(ProfileLabelTest, RealLabel)
    {
        // The real label is the trimmed label, or the id in decimal when nothing is left after
        // trimming. The clash cases further down build on this fallback.
        EXPECT_EQ(profile(42, u"   "_s).realLabel(), u"42"_s);
        EXPECT_EQ(profile(42, u""_s).realLabel(), u"42"_s);
        EXPECT_EQ(profile(42, u"  Home \t"_s).realLabel(), u"Home"_s);
    }

    struct LabelCase
    {
        const char *name;
        QList<Profile> list;
        Profile input;
        QString expected;
    };

    class OptimizeLabelTest : public testing::TestWithParam<LabelCase>
    {
    };

    TEST_P(OptimizeLabelTest, MakesLabelUnique)
    {
        // Only the label may change. The whole record is compared with the input carrying the
        // expected label, so a lost id or duration is noticed too.
        const Profile result = ProfilesExt::optimizeLabel(GetParam().list, GetParam().input);
        EXPECT_EQ(result.label, GetParam().expected);
        Profile expected = GetParam().input;
        expected.label = GetParam().expected;
        EXPECT_EQ(result, expected);
    }

    // Clashes are judged on the real label. A blank label with id 2 counts as "2", so it clashes
    // with a profile labelled "2" and becomes "2(1)". Without a clash the label comes back
    // untouched, blanks included. An existing number is raised instead of getting a second suffix:
    // Work(7) becomes Work(8), and W(99) becomes W(100). An entry with the same id is the profile
    // itself and is skipped.
    INSTANTIATE_TEST_SUITE_P(Labels, OptimizeLabelTest,
        testing::Values(
            LabelCase { "noClashKeepsLabelAsIs", { profile(1, u"Home"_s) }, profile(2, u" Work "_s), u" Work "_s },
            LabelCase { "secondWork", { profile(1, u"Work"_s) }, profile(2, u"Work"_s), u"Work(1)"_s },
            LabelCase {
                "thirdWork", { profile(1, u"Work"_s), profile(2, u"Work(1)"_s) }, profile(3, u"Work"_s), u"Work(2)"_s },
            LabelCase { "numberedRaisesNumber", { profile(1, u"Work(7)"_s) }, profile(2, u"Work(7)"_s), u"Work(8)"_s },
            LabelCase { "ninetyNineToHundred", { profile(1, u"W(99)"_s) }, profile(2, u"W(99)"_s), u"W(100)"_s },
            LabelCase { "sameIdIsNoClash", { profile(1, u"Work"_s) }, profile(1, u"Work"_s), u"Work"_s },
            LabelCase { "trimmedClash", { profile(1, u"Work"_s) }, profile(2, u"  Work  "_s), u"Work(1)"_s },
            LabelCase { "blankLabelClashesWithIdText", { profile(1, u"2"_s) }, profile(2, u"  "_s), u"2(1)"_s },
            LabelCase { "blankLabelWithoutClash", { profile(1, u"x"_s) }, profile(2, u"  "_s), u"  "_s },
            LabelCase { "emptyList", {}, profile(2, u"Work"_s), u"Work"_s }),
        CaseName());

    TEST(ProfileLabelTest, ManyDuplicatesAllBecomeDistinct)
    {
        QList<Profile> list;
        // Each call sees the labels given out so far, so the list has to grow inside the loop. Id
        // 1 keeps "Sub", id 2 gets "Sub(1)", and id 12 ends with "Sub(11)".
        for (qint64 id = 1; id <= 12; ++id)
            list.append(ProfilesExt::optimizeLabel(list, profile(id, u"Sub"_s)));
        QSet<QString> labels;
        for (const Profile &p : list)
            labels.insert(p.label);
        EXPECT_EQ(labels.size(), list.size());
        EXPECT_EQ(list.at(0).label, u"Sub"_s);
        EXPECT_EQ(list.at(11).label, u"Sub(11)"_s);
    }

    TEST(ProfileLookupTest, GetProfile)
    {
        // Id 2 occurs twice on purpose: the lookup returns the first match, "b".
        const QList<Profile> list { profile(1, u"a"_s), profile(2, u"b"_s), profile(2, u"c"_s) };
        EXPECT_EQ(ProfilesExt::getProfile({}, ProfileId(1)), std::nullopt);
        EXPECT_EQ(ProfilesExt::getProfile(list, std::nullopt), std::nullopt);
        EXPECT_EQ(ProfilesExt::getProfile(list, ProfileId(3)), std::nullopt);
        ASSERT_TRUE(ProfilesExt::getProfile(list, ProfileId(2)).has_value());
        EXPECT_EQ(ProfilesExt::getProfile(list, ProfileId(2))->label, u"b"_s);
    }

    // --- Rule links -----------------------------------------------------------

    TEST(ProfileRuleLinkTest, KeyJoinsPresentParts)
    {
        // The key joins profile id, rule id and scene with underscores and leaves out absent parts
        // together with their separator. The order key never enters it, so moving a rule keeps its
        // key.
        EXPECT_EQ((ProfileRuleLink { ProfileId(17), RuleId(42), RuleScene::added, OrderKey(u"a0"_s) }).key(),
            u"17_42_added"_s);
        EXPECT_EQ(
            (ProfileRuleLink { std::nullopt, RuleId(42), RuleScene::disabled, std::nullopt }).key(), u"42_disabled"_s);
        EXPECT_EQ((ProfileRuleLink { ProfileId(3), RuleId(9), std::nullopt, std::nullopt }).key(), u"3_9"_s);
        EXPECT_EQ((ProfileRuleLink { ProfileId(bigProfileId), RuleId(9), RuleScene::custom, std::nullopt }).key(),
            u"1152921504606846983_9_custom"_s);

        const ProfileRuleLink link { ProfileId(3), RuleId(9), RuleScene::custom, OrderKey(u"a1"_s) };
        EXPECT_EQ(link.toString(), u"ProfileRuleLink(profileId: 3, ruleId: 9, scene: RuleScene.custom, order: a1)"_s);
        ProfileRuleLink other = link;
        EXPECT_EQ(qHash(other), qHash(link));
        // The order is left out of key() but does count for equality, so two links with one key
        // can still differ.
        other.order = std::nullopt;
        EXPECT_NE(other, link);
    }
}

// Ids of different records are different types: one cannot stand for another.
static_assert(!std::is_convertible_v<RuleId, ProfileId>);
// is_constructible also rules out an explicit conversion, which is_convertible alone would let
// through.
static_assert(!std::is_constructible_v<ProfileId, RuleId>);
static_assert(!std::is_constructible_v<ScriptId, GroupId>);
// A raw number or text may become an id only by an explicit constructor call, as in ProfileId(5);
// it never turns into one silently.
static_assert(!std::is_convertible_v<qint64, ProfileId>);
static_assert(!std::is_convertible_v<QString, OrderKey>);

TEST(RecordIdTest, WritesAndReadsAsTheBareValue)
{
    const ProfileId id((qint64(1) << 60) + 7);
    // An id is written as a plain number without a wrapping object, so records can hold typed ids
    // while their JSON keeps simple values.
    const Json json = id;
    EXPECT_EQ(json.dump(), "1152921504606846983");
    EXPECT_EQ(json.get<ProfileId>(), id);
    EXPECT_EQ(Json(OrderKey(u"a0"_s)).dump(), "\"a0\"");
    EXPECT_EQ(Json(OrderKey(u"a0"_s)).get<OrderKey>(), OrderKey(u"a0"_s));
    EXPECT_LT(OrderKey(u"a0"_s), OrderKey(u"a1"_s));
    EXPECT_EQ(qHash(ProfileId(5)), qHash(ProfileId(5)));
}
