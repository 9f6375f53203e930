/*
 * Checks the colour conversions behind the schemes at three levels: Cam16 against reference
 * values, Hct by solving hue, chroma and tone back to a colour, and TonalPalette by the lightness
 * of its tones. ColorUtils::lstarFromArgb serves as the measure of tone, apart from the Hct object
 * that was asked for it.
 */
#include "color/Hct.h"
#include "CaseNames.h"
#include "color/Cam16.h"
#include "color/ColorUtils.h"
#include "color/TonalPalette.h"

#include <gtest/gtest.h>

using namespace material;

namespace
{
    struct CamCase
    {
        const char *name;
        QRgb argb;
        double hue;
        double chroma;
        double j;
        double m;
        double s;
        double q;
    };

    class Cam16ReferenceTest : public testing::TestWithParam<CamCase>
    {
    };
}

TEST_P(Cam16ReferenceTest, matchesReferenceValues)
{
    const CamCase &c = GetParam();
    const Cam16 cam = Cam16::fromArgb(c.argb);
    // The table gives three decimals, so a tolerance of 0.001 is as fine as it can support.
    EXPECT_NEAR(cam.hue, c.hue, 0.001);
    EXPECT_NEAR(cam.chroma, c.chroma, 0.001);
    EXPECT_NEAR(cam.j, c.j, 0.001);
    EXPECT_NEAR(cam.m, c.m, 0.001);
    EXPECT_NEAR(cam.s, c.s, 0.001);
    EXPECT_NEAR(cam.q, c.q, 0.001);
    EXPECT_EQ(cam.toArgb(), c.argb);
}

INSTANTIATE_TEST_SUITE_P(Primaries, Cam16ReferenceTest,
    testing::Values(CamCase { "red", 0xFFFF0000, 27.408, 113.357, 46.445, 89.494, 91.889, 105.988 },
        CamCase { "green", 0xFF00FF00, 142.139, 108.410, 79.331, 85.587, 78.604, 138.520 },
        CamCase { "blue", 0xFF0000FF, 282.788, 87.230, 25.465, 68.867, 93.674, 78.481 },
        CamCase { "white", 0xFFFFFFFF, 209.492, 2.869, 100.0, 2.265, 12.068, 155.521 },
        CamCase { "black", 0xFF000000, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 }),
    CaseName());

TEST(HctTest, everySrgbColourSurvivesTheRoundTrip)
{
    // Steps of 15 reach both 0 and 255, as 17 times 15 is 255. That makes 18 values per channel
    // and 5832 colours.
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 15) {
                const QRgb argb = qRgb(r, g, b);
                const Hct hct = Hct::fromArgb(argb);
                const Hct solved = Hct::from(hct.hue(), hct.chroma(), hct.tone());
                ASSERT_EQ(solved.toArgb(), argb) << r << "," << g << "," << b;
            }
        }
    }
}

TEST(HctTest, outOfGamutRequestKeepsToneAndHueAndLowersChroma)
{
    for (double hue = 0.0; hue < 360.0; hue += 30.0) {
        for (double tone : { 10.0, 30.0, 50.0, 70.0, 90.0 }) {
            // Chroma 200 lies beyond what sRGB can show; even pure red has only about 113 in the
            // table above.
            const Hct hct = Hct::from(hue, 200.0, tone);
            EXPECT_NEAR(hct.tone(), tone, 0.5) << hue << "/" << tone;
            EXPECT_LT(hct.chroma(), 200.0);
            // Near black and white hue is poorly defined; elsewhere it holds.
            if (hct.chroma() > 16.0) {
                // Measures the shorter way round the circle. For a wanted hue of 0 and a result of
                // 359, 539 wraps to 179, and 180 less gives an error of 1 instead of 359.
                const double hueError = std::abs(ColorUtils::sanitizeDegrees(hct.hue() - hue + 180.0) - 180.0);
                EXPECT_LT(hueError, 4.0) << hue << "/" << tone;
            }
        }
    }
}

TEST(HctTest, greysHaveTheirTone)
{
    for (double tone = 0.0; tone <= 100.0; tone += 5.0) {
        // With chroma 0 the hue has no effect, so 120 is as good as any other.
        const QRgb grey = Hct::from(120.0, 0.0, tone).toArgb();
        EXPECT_EQ(qRed(grey), qGreen(grey));
        EXPECT_EQ(qGreen(grey), qBlue(grey));
        EXPECT_NEAR(ColorUtils::lstarFromArgb(grey), tone, 0.5);
    }
}

TEST(TonalPaletteTest, endsAreBlackAndWhiteAndTonesRise)
{
    const TonalPalette palette = TonalPalette::fromArgb(0xFF4285F4);
    EXPECT_EQ(palette.tone(0), 0xFF000000u);
    EXPECT_EQ(palette.tone(100), 0xFFFFFFFFu);
    // Starts below zero so that black, with lightness 0, passes the strict comparison.
    double last = -1.0;
    for (int tone = 0; tone <= 100; tone += 10) {
        const double lstar = ColorUtils::lstarFromArgb(palette.tone(tone));
        EXPECT_GT(lstar, last);
        EXPECT_NEAR(lstar, tone, 0.5);
        last = lstar;
    }
}
