/*
 * Compares generated colour schemes with reference schemes from a JSON file and checks the role
 * table that makes this possible. The file is loaded while the tests are registered, and each
 * entry kept becomes a test case of its own. ColorScheme::roles() pairs a role's name with a
 * member pointer: the name finds the reference colour, the pointer the generated one. The last
 * test guards that table, since a field left out of it would escape the comparison.
 */
#include "color/ColorScheme.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QSet>
#include <QString>

#include "TestPaths.h"
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace material;

namespace
{
    // One reference scheme. Variant and brightness are kept both as enums, for generating, and as
    // text, for the test's name.
    struct FixtureScheme
    {
        QRgb seed = 0;
        SchemeVariant variant = SchemeVariant::tonalSpot;
        Brightness brightness = Brightness::light;
        std::string variantName;
        std::string brightnessName;
        nlohmann::json roles;
    };

    // An unknown name throws instead of falling back to a variant, so a new kind in the reference
    // file cannot be compared with the wrong scheme.
    SchemeVariant variantFromName(const std::string &name)
    {
        static const std::pair<const char *, SchemeVariant> names[] {
            { "tonalSpot", SchemeVariant::tonalSpot },
            { "fidelity", SchemeVariant::fidelity },
            { "monochrome", SchemeVariant::monochrome },
            { "neutral", SchemeVariant::neutral },
            { "vibrant", SchemeVariant::vibrant },
            { "expressive", SchemeVariant::expressive },
            { "content", SchemeVariant::content },
            { "rainbow", SchemeVariant::rainbow },
            { "fruitSalad", SchemeVariant::fruitSalad },
        };
        for (const auto &[text, variant] : names) {
            if (name == text)
                return variant;
        }
        throw std::runtime_error("unknown variant " + name);
    }

    QRgb parseArgb(const nlohmann::json &value)
    {
        // Reads the text as hexadecimal with alpha first: "FF7C5CF6" becomes 0xFF7C5CF6. The
        // unsigned conversion matters, as an opaque colour does not fit a signed 32-bit number.
        return static_cast<QRgb>(std::stoul(value.get<std::string>(), nullptr, 16));
    }

    // Runs before the first test. A file that cannot be opened, a missing key or an unknown
    // variant throws here and not inside a single test.
    std::vector<FixtureScheme> loadFixture()
    {
        std::ifstream file(MELVORA_TEST_DATA_DIR "/color-schemes.json");
        const nlohmann::json root = nlohmann::json::parse(file);
        std::vector<FixtureScheme> schemes;
        for (const auto &entry : root.at("schemes")) {
            // Only the standard contrast level is generated.
            if (entry.at("contrastLevel").get<double>() != 0.0)
                continue;
            FixtureScheme scheme;
            scheme.seed = parseArgb(entry.at("seed"));
            scheme.variantName = entry.at("variant").get<std::string>();
            scheme.variant = variantFromName(scheme.variantName);
            scheme.brightnessName = entry.at("brightness").get<std::string>();
            // Any text other than "dark" counts as light.
            scheme.brightness = scheme.brightnessName == "dark" ? Brightness::dark : Brightness::light;
            scheme.roles = entry.at("roles");
            schemes.push_back(std::move(scheme));
        }
        return schemes;
    }

    // Allows for rounding in the colour channels but not in alpha. Against 0xff102030, 0xff11202f
    // passes with red and blue off by one, while 0xff122030 fails with red off by two.
    bool withinOne(QRgb a, QRgb b)
    {
        return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1
            && std::abs(qBlue(a) - qBlue(b)) <= 1 && qAlpha(a) == qAlpha(b);
    }

    class ReferenceSchemeTest : public testing::TestWithParam<FixtureScheme>
    {
    };
}

TEST_P(ReferenceSchemeTest, everyRoleWithinOneUnitPerChannel)
{
    const FixtureScheme &expected = GetParam();
    const ColorScheme scheme = generateScheme(expected.seed, expected.variant, expected.brightness);

    // Equal counts together with the lookup of each role below mean that neither side has a role
    // the other lacks.
    ASSERT_EQ(expected.roles.size(), static_cast<std::size_t>(ColorScheme::roles().size()));
    for (const auto &[name, member] : ColorScheme::roles()) {
        const auto it = expected.roles.find(name.toStdString());
        ASSERT_NE(it, expected.roles.end()) << "role missing from reference: " << name.toStdString();
        const QRgb want = parseArgb(*it);
        const QRgb got = scheme.*member;
        EXPECT_TRUE(withinOne(want, got))
            << name.toStdString() << ": expected " << QString::number(want, 16).toStdString() << ", got "
            << QString::number(got, 16).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Fixture, ReferenceSchemeTest, testing::ValuesIn(loadFixture()),
    [](const testing::TestParamInfo<FixtureScheme> &testCase) {
        // Seed, variant and brightness give names such as FF7C5CF6_content_light. Test names must
        // be unique, so the reference file may hold each combination only once at the standard
        // contrast.
        return QString::number(testCase.param.seed, 16).toUpper().toStdString() + "_" + testCase.param.variantName + "_"
            + testCase.param.brightnessName;
    });

TEST(ColorSchemeTest, defaultsAndAlphaOfSeedIgnored)
{
    EXPECT_EQ(defaultSeed, 0xFF7C5CF6u);
    EXPECT_EQ(defaultVariant, SchemeVariant::content);
    // A translucent seed gives the same scheme as the opaque one; every role is opaque.
    const ColorScheme opaque = generateScheme(0xFF7C5CF6, SchemeVariant::content, Brightness::light);
    const ColorScheme translucent = generateScheme(0x207C5CF6, SchemeVariant::content, Brightness::light);
    EXPECT_EQ(opaque, translucent);
    for (const auto &[name, member] : ColorScheme::roles())
        EXPECT_EQ(qAlpha(opaque.*member), 255) << name.toStdString();
}

TEST(ColorSchemeTest, rolesListEveryMemberOnceWithDistinctNames)
{
    const auto &roles = ColorScheme::roles();
    // Works because the struct holds nothing but QRgb fields: a new field missing from the table
    // makes the struct four bytes larger than the product. One field listed twice and another left
    // out would still pass, which the writes below catch.
    EXPECT_EQ(roles.size() * sizeof(QRgb), sizeof(ColorScheme));
    // Writing through each member pointer must touch a different field.
    ColorScheme scheme;
    QSet<QString> names;
    for (qsizetype i = 0; i < roles.size(); ++i) {
        // Each entry writes its own number. If entries 3 and 7 pointed to the same field, it would
        // end up holding 8, and entry 3 would fail when it expects 4. The check therefore needs a
        // second loop, after all the writes.
        scheme.*roles[i].second = static_cast<QRgb>(i + 1);
        names.insert(roles[i].first);
    }
    EXPECT_EQ(names.size(), roles.size());
    for (qsizetype i = 0; i < roles.size(); ++i)
        EXPECT_EQ(scheme.*roles[i].second, static_cast<QRgb>(i + 1)) << roles[i].first.toStdString();
}
