// The field-table codecs the settings and runtime records share: lists, raw
// JSON, nested records and how an absent key is treated.

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include "RecordTestSupport.h"
#include "models/AppSettingProps.h"
#include "models/FieldTable.h"
#include "models/TextScale.h"
#include "json/Json.h"

namespace
{
    // The two optional fields start with values, 7 and 9, so a test can tell a key that was reset
    // to nothing from one that kept its default. The remaining fields each bring in another kind
    // of codec: integer list, record list, named enum, raw JSON, strict nested record and lenient
    // nested record.
    struct Sample
    {
        std::optional<qint64> color = 7;
        std::optional<qint64> accent = 9;
        QList<qint64> numbers;
        QList<TextScale> scales;
        ThemeMode mode = ThemeMode::dark;
        Json payload;
        TextScale scale;
        AppSettingProps settings;

        [[nodiscard]] static tl::expected<Sample, QString> fromJson(const Json &json);
        [[nodiscard]] Json toJson() const;
        [[nodiscard]] QString toString() const;
        bool operator==(const Sample &) const = default;
    };

    size_t qHash(const Sample &record, size_t seed = 0);

    // The order of this tuple is the order in which toJson writes the keys and toString prints the
    // fields, so moving an entry breaks the round-trip test. Only color is marked emptyWhenAbsent;
    // accent leaves that argument out and so keeps its default when the key is missing.
    const auto sampleFields = std::tuple(field(&Sample::color, "color", FieldPresence::emptyWhenAbsent),
        field(&Sample::accent, "accent"), field(&Sample::numbers, "numbers"), field(&Sample::scales, "scales"),
        field<NamedEnumCodec<ThemeMode>>(&Sample::mode, "mode"), field(&Sample::payload, "payload"),
        field<ObjectCodec<TextScale>>(&Sample::scale, "scale"),
        field<LenientObjectCodec<AppSettingProps>>(&Sample::settings, "settings"));

    MELVORA_RECORD_JSON(Sample, sampleFields)
    MELVORA_RECORD_TEXT_AND_HASH(Sample, sampleFields)

    QString errorOf(const char *text)
    {
        const auto decoded = Sample::fromJson(json(text));
        // Success comes back as an empty string, so a caller that expects a failure must check
        // that the text is not empty.
        return decoded ? QString() : decoded.error();
    }
}

TEST(FieldTableTest, AbsentKeysKeepTheDefaultOrResetWhereTheFieldSaysSo)
{
    // An explicit null is treated like a missing key: in both texts color ends up empty while
    // accent stays 9.
    for (const char *text : { "{}", R"({"color": null, "accent": null})" }) {
        const Sample sample = decodedAs<Sample>(json(text));
        EXPECT_EQ(sample.color, std::nullopt) << text;
        EXPECT_EQ(sample.accent, 9) << text;
        EXPECT_EQ(sample.mode, ThemeMode::dark) << text;
        EXPECT_TRUE(sample.payload.is_null()) << text;
    }
}

TEST(FieldTableTest, RoundTripKeepsKeyOrderListsAndPayload)
{
    Sample sample;
    // The last number is 2^53 + 1, which a double cannot hold. Had it passed through floating
    // point, it would come back as 9007199254740992.
    sample.numbers = { 1, -2, 9007199254740993 };
    sample.scales = { TextScale {}, TextScale { .enable = true, .scale = 1.5 } };
    sample.mode = ThemeMode::light;
    // Key "b" stands before "a" on purpose: a JSON object that sorted its keys would fail the dump
    // comparison below.
    sample.payload = json(R"({"b": [1, {"c": null}], "a": "x"})");
    sample.settings.autoRun = true;

    const Json encoded = sample.toJson();
    EXPECT_EQ(keysOf(encoded),
        (std::vector<std::string> { "color", "accent", "numbers", "scales", "mode", "payload", "scale", "settings" }));
    EXPECT_EQ(encoded["numbers"].dump(), "[1,-2,9007199254740993]");
    EXPECT_EQ(encoded["payload"].dump(), R"({"b":[1,{"c":null}],"a":"x"})");

    const Sample decoded = decodedAs<Sample>(encoded);
    EXPECT_EQ(decoded, sample);
    EXPECT_EQ(qHash(decoded), qHash(sample));
    EXPECT_EQ(decoded.toString(), sample.toString());
    EXPECT_TRUE(sample.toString().startsWith(u"Sample(color: 7, accent: 9, numbers: [1, -2, 9007199254740993]"))
        << sample.toString().toStdString();
}

TEST(FieldTableTest, BadValuesFailNamingTheirPlace)
{
    struct Case
    {
        const char *json;
        const char *errorPart;
    };
    // List positions in the messages count from zero, so the bad second element of numbers is
    // reported as numbers[1]. The last case is no object at all and has no key to name; its empty
    // errorPart matches every message.
    const Case cases[] = {
        { R"({"numbers": 3})", "numbers" },
        { R"({"numbers": [1, "two"]})", "numbers[1]" },
        { R"({"scales": [{}, {"scale": "big"}]})", "scales[1]" },
        { R"({"mode": "sepia"})", "not a ThemeMode value" },
        { R"({"scale": [1]})", "scale" },
        { R"({"settings": "dark"})", "settings" },
        { R"([1, 2])", "" },
    };
    for (const Case &c : cases) {
        const QString error = errorOf(c.json);
        // This check is needed beside the next one, because a search for an empty errorPart would
        // succeed even if decoding had raised no error.
        EXPECT_FALSE(error.isEmpty()) << c.json;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.errorPart))) << c.json << " -> " << error.toStdString();
    }
}

TEST(FieldTableTest, LenientNestedRecordFallsBackToItsDefaults)
{
    // One field of the wrong type inside settings resets that whole record, yet decoding goes on
    // and accent is still read as 3. A settings value that is not an object, such as the text
    // "dark" in the test above, is an error instead.
    const Sample sample = decodedAs<Sample>(json(R"({"settings": {"autoRun": "yes"}, "accent": 3})"));
    EXPECT_EQ(sample.settings, AppSettingProps {});
    EXPECT_EQ(sample.accent, 3);
}

TEST(FieldTableTest, RawPayloadHashFollowsContentNotKeyOrder)
{
    Sample a;
    Sample b;
    a.payload = json(R"({"x": 1, "y": [2]})");
    b.payload = json(R"({"y": [2], "x": 1})");
    EXPECT_EQ(FieldTable::hash(a, sampleFields, 0), FieldTable::hash(b, sampleFields, 0));
    // Changing one array element from 2 to 3 must change the hash, which shows that nested content
    // is hashed too.
    b.payload = json(R"({"y": [3], "x": 1})");
    EXPECT_NE(FieldTable::hash(a, sampleFields, 0), FieldTable::hash(b, sampleFields, 0));
}

TEST(FieldTableTest, TextEncodesAsUtf8LikeQt)
{
    // Written straight to UTF-8, skipping QString::toUtf8's byte array; the
    // bytes must match its conversion, including what it makes of a lone
    // surrogate.
    const struct
    {
        const char *name;
        // The last text is 700 characters of three UTF-8 bytes each, 2100 bytes in all.
        QString text;
    } cases[] = {
        { "empty", QString() },
        { "ascii", QStringLiteral("node-1 DIRECT") },
        { "two-byte", QStringLiteral("café Zürich") },
        { "three-byte", QStringLiteral("node-42 香港") },
        { "pair", QStringLiteral("🇬🇧 London") },
        { "pair last", QStringLiteral("flag 🇯🇵") },
        { "lone high at end", QStringLiteral("x") + QChar(0xD83C) },
        { "lone high then text", QChar(0xD83C) + QStringLiteral("x") },
        { "lone low", QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b") },
        { "nul inside", QStringLiteral("a") + QChar(0) + QStringLiteral("b") },
        { "longer than the stack buffer", QString(700, QChar(0x9999)) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Json json = c.text;
        ASSERT_TRUE(json.is_string());
        EXPECT_EQ(json.get<std::string>(), c.text.toStdString());
        // The expected text is taken back from the converted bytes rather than from c.text,
        // because a lone surrogate has no valid UTF-8 form and does not survive the conversion.
        EXPECT_EQ(json.get<QString>(), QString::fromStdString(c.text.toStdString()));
        EXPECT_EQ(JsonText::utf8(c.text), c.text.toStdString());
        // A string list must encode each element exactly as a single string is encoded.
        EXPECT_EQ(Json(QStringList { c.text, c.text }), Json::array({ json, json }));
    }
}
