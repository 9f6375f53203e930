/*
 * Tests a colour picker made of a hue ring around a square for saturation and value. The first
 * test pins the static geometry helpers; the others press and drag through onStart() and
 * onUpdate() on a 300 by 300 picker, then read back its hue, its markers and the colour in the
 * shared controller. Where a press lands decides what the following drag changes.
 */
#include "AppWidgetTest.h"

#include <cmath>
#include <numbers>

#include "widgets/Palette.h"

namespace
{
    TEST(PaletteGeometryTest, anglesAndHuesMeasureClockwiseFromTheRight)
    {
        struct Case
        {
            QPointF vector;
            double hue;
        };
        // Hue is measured with y pointing down, so (1, -1) lies up and to the right: -45 degrees,
        // wrapped to 315. The zero vector has no direction and counts as 0.
        for (const Case &c : { Case { { 1, 0 }, 0 }, Case { { 0, 1 }, 90 }, Case { { -1, 0 }, 180 },
                 Case { { 0, -1 }, 270 }, Case { { 1, -1 }, 315 }, Case { { 0, 0 }, 0 } })
            EXPECT_NEAR(Palette::vectorToHue(c.vector), c.hue, 1e-9) << c.vector.x() << "," << c.vector.y();
        const QPointF below = Palette::hueToVector({ 10, 10 }, std::numbers::pi / 2, 5);
        EXPECT_NEAR(below.x(), 10, 1e-9);
        EXPECT_NEAR(below.y(), 15, 1e-9);
        // The result matches the shorter side: 300 / 2 - 20 = 130. The half side checked next is
        // that of a square whose corners lie 122 from the centre, about 86.3.
        EXPECT_DOUBLE_EQ(Palette::trackRadius({ 300, 400 }), 130.0);
        EXPECT_NEAR(Palette::shadeHalfSide({ 300, 300 }), 122 / std::numbers::sqrt2, 1e-9);
    }

    class PaletteTest : public AppWidgetTest
    {
    protected:
        void SetUp() override
        {
            AppWidgetTest::SetUp();
            // An alpha of 100 differs from opaque, so a change that lost it would be noticed.
            controller = new ColorNotifier(QColor(255, 0, 0, 100), window.get());
            palette = new Palette(controller, window.get());
            // at() relies on this size, which puts the centre at 150, 150.
            palette->setGeometry(0, 0, 300, 300);
            palette->show();
        }

        /// A point at offset `d` from the picker's centre, in global coordinates.
        QPointF at(double dx, double dy) const { return palette->mapToGlobal(QPointF(150 + dx, 150 + dy)); }

        ColorNotifier *controller = nullptr;
        Palette *palette = nullptr;
    };

    TEST_F(PaletteTest, hueZeroSitsRightAndNinetyBelow)
    {
        palette->onStart(at(140, 0));
        EXPECT_TRUE(palette->isOnTrack());
        EXPECT_NEAR(palette->colorHue(), 0, 1e-9);
        EXPECT_NEAR(palette->hueMarkerCenter().x(), 290, 1e-9);
        EXPECT_NEAR(palette->hueMarkerCenter().y(), 150, 1e-9);
        palette->onStart(at(0, 140));
        EXPECT_NEAR(palette->colorHue(), 90, 1e-9);
        EXPECT_NEAR(palette->hueMarkerCenter().x(), 150, 1e-9);
        EXPECT_NEAR(palette->hueMarkerCenter().y(), 290, 1e-9);
    }

    TEST_F(PaletteTest, pressBetweenSquareAndRingChangesNothing)
    {
        const QColor before = controller->value();
        const double hue = palette->colorHue();
        palette->onStart(at(140, 0));
        palette->onEnd();
        // This point is about 111.8 from the centre, short of the ring's inner radius of 130, and
        // its x offset of 100 is beyond the square's half side of about 86.3, so it hits neither.
        palette->onStart(at(100, 50));
        EXPECT_FALSE(palette->isInShade());
        EXPECT_FALSE(palette->isOnTrack());
        EXPECT_EQ(palette->colorHue(), hue);
        palette->onUpdate(at(0, 0));
        EXPECT_EQ(palette->colorHue(), hue);
        EXPECT_EQ(controller->value(), before);
    }

    TEST_F(PaletteTest, dragFromTheRingKeepsSettingTheHueAnywhere)
    {
        palette->onStart(at(0, -140));
        EXPECT_NEAR(palette->colorHue(), 270, 1e-9);
        // Five pixels below the centre lies within the square, but the drag began on the ring, so
        // only the direction counts: straight down is 90.
        palette->onUpdate(at(0, 5));
        EXPECT_NEAR(palette->colorHue(), 90, 1e-9);
        EXPECT_FALSE(palette->isInShade());
        palette->onUpdate(at(-3, 0));
        EXPECT_NEAR(palette->colorHue(), 180, 1e-9);
        EXPECT_EQ(controller->value().hue(), 180);
    }

    TEST_F(PaletteTest, dragFromTheSquareClampsSaturationAndValue)
    {
        palette->onStart(at(0, 0));
        EXPECT_TRUE(palette->isInShade());
        EXPECT_DOUBLE_EQ(palette->colorSaturation(), 0.5);
        EXPECT_DOUBLE_EQ(palette->colorValue(), 0.5);
        // Saturation grows to the right and value grows upwards, so a point far below and to the
        // right clamps to 1 and 0.
        palette->onUpdate(at(500, 500));
        EXPECT_DOUBLE_EQ(palette->colorSaturation(), 1.0);
        EXPECT_DOUBLE_EQ(palette->colorValue(), 0.0);
        palette->onUpdate(at(-500, -500));
        EXPECT_DOUBLE_EQ(palette->colorSaturation(), 0.0);
        EXPECT_DOUBLE_EQ(palette->colorValue(), 1.0);
        const double s = Palette::shadeHalfSide({ 300, 300 });
        EXPECT_NEAR(palette->shadeMarkerCenter().x(), 150 - s, 1e-9);
        EXPECT_NEAR(palette->shadeMarkerCenter().y(), 150 - s, 1e-9);
    }

    TEST_F(PaletteTest, everyChangeKeepsTheHeldAlpha)
    {
        palette->onStart(at(140, 0));
        EXPECT_EQ(controller->value().alpha(), 100);
        palette->onStart(at(10, -20));
        EXPECT_EQ(controller->value().alpha(), 100);
        palette->onUpdate(at(-60, 40));
        EXPECT_EQ(controller->value().alpha(), 100);
    }

    TEST_F(PaletteTest, startsFromTheHeldColourAndIgnoresLaterOutsideChanges)
    {
        EXPECT_NEAR(palette->colorHue(), 0, 1e-9);
        EXPECT_DOUBLE_EQ(palette->colorSaturation(), 1.0);
        EXPECT_DOUBLE_EQ(palette->colorValue(), 1.0);
        // Blue has hue 240, yet the picker stays at 0 because it does not follow the controller
        // once built.
        controller->setValue(QColor(0, 0, 255));
        EXPECT_NEAR(palette->colorHue(), 0, 1e-9);
    }
}
