/*
 * Checks Blend::harmonize, which shifts a design colour's hue towards a source colour, against a
 * table of exact results and for two equal colours.
 */
#include "color/Blend.h"

#include <gtest/gtest.h>

using namespace material;

namespace
{
    struct HarmonizeCase
    {
        // Becomes the last part of the test's name, so it must be unique in the table and hold
        // only characters GoogleTest accepts there.
        const char *name;
        QRgb design;
        QRgb source;
        QRgb expected;
    };

    class HarmonizeTest : public testing::TestWithParam<HarmonizeCase>
    {
    };

    constexpr QRgb red = 0xffff0000;
    constexpr QRgb green = 0xff00ff00;
    constexpr QRgb blue = 0xff0000ff;
    constexpr QRgb yellow = 0xffffff00;
}

// Compares without tolerance and prints a mismatch in hex. The hue turn is capped, so different
// sources on the same side can give one result: red towards green and red towards yellow are both
// 0xffd85600.
TEST_P(HarmonizeTest, matchesPublishedValues)
{
    const HarmonizeCase &c = GetParam();
    EXPECT_EQ(Blend::harmonize(c.design, c.source), c.expected)
        << std::hex << Blend::harmonize(c.design, c.source) << " for " << c.name;
}

// The reference values of the published colour utilities.
INSTANTIATE_TEST_SUITE_P(Blend, HarmonizeTest,
    testing::Values(HarmonizeCase { "redToBlue", red, blue, 0xfffb0057 },
        HarmonizeCase { "redToGreen", red, green, 0xffd85600 },
        HarmonizeCase { "redToYellow", red, yellow, 0xffd85600 },
        HarmonizeCase { "blueToGreen", blue, green, 0xff0047a3 }, HarmonizeCase { "blueToRed", blue, red, 0xff5700dc },
        HarmonizeCase { "blueToYellow", blue, yellow, 0xff0047a3 },
        HarmonizeCase { "greenToBlue", green, blue, 0xff00fc94 },
        HarmonizeCase { "greenToRed", green, red, 0xffb1f000 },
        HarmonizeCase { "greenToYellow", green, yellow, 0xffb1f000 },
        HarmonizeCase { "yellowToBlue", yellow, blue, 0xffebffba },
        HarmonizeCase { "yellowToGreen", yellow, green, 0xffebffba }),
    [](const testing::TestParamInfo<HarmonizeCase> &testCase) { return std::string(testCase.param.name); });

TEST(Blend, sameHueStaysPut)
{
    // With no hue difference there is nothing to turn, and the conversion there and back must not
    // alter the colour.
    EXPECT_EQ(Blend::harmonize(red, red), red);
}
