/*
 * Checks the small helpers that turn theme and settings values into what widgets use: colours,
 * text styles, measured text sizes, scale and padding, and lookups from a widget to its page. Most
 * are plain calls compared with a worked-out value. CommonTheme and Measure also keep a cache, so
 * those tests repeat a call and read the cache size to see that nothing was computed under a
 * second key. Sizes that depend on the installed fonts are compared with each other or with a
 * lower bound, not with fixed numbers.
 */
#include <gtest/gtest.h>

#include <QScrollArea>

#include "enum/EnumTraits.h"
#include "manager/appstate/ui/Measure.h"
#include "manager/appstate/ui/ThemeManager.h"
#include "manager/appstate/ui/UiExtensions.h"
#include "navigation/PageStack.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

using namespace Qt::StringLiterals;

namespace
{
    TEST(ColorExtTest, AlphaStepsKeepTheColour)
    {
        const QColor red(255, 0, 0);
        // Fractions of 255 are rounded, not cut: 0.30 x 255 = 76.5 gives 77, and 0.38 x 255 = 96.9
        // gives 97.
        const QList<std::pair<QColor, int>> steps {
            { ColorExt::opacity0(red), 0 },
            { ColorExt::opacity10(red), 15 },
            { ColorExt::opacity15(red), 38 },
            { ColorExt::opacity30(red), 77 },
            { ColorExt::opacity38(red), 97 },
            { ColorExt::opacity50(red), 128 },
            { ColorExt::opacity60(red), 153 },
            { ColorExt::opacity80(red), 204 },
        };
        for (const auto &[color, alpha] : steps) {
            EXPECT_EQ(color.alpha(), alpha);
            // rgb() reports full opacity whatever the alpha is, so this compares the red, green
            // and blue parts alone.
            EXPECT_EQ(color.rgb(), red.rgb());
        }
    }

    TEST(ColorExtTest, HexDarkenAndBlend)
    {
        // The alpha of 128 is left out of the text, and single digits are padded to two.
        EXPECT_EQ(ColorExt::hex(QColor(1, 2, 3, 128)), u"#010203"_s);
        EXPECT_EQ(ColorExt::hex(QColor(Qt::black)), u"#000000"_s);
        EXPECT_EQ(ColorExt::hex(QColor(0xab, 0xcd, 0xef)), u"#ABCDEF"_s);

        const QColor grey = ColorExt::darken(Qt::white);
        EXPECT_NEAR(grey.toHsl().lightnessF(), 0.95, 0.01);
        // Black has no lightness left to take away, so the result stays at zero and does not wrap
        // round or turn invalid.
        EXPECT_EQ(ColorExt::darken(Qt::black), QColor(Qt::black));

        // With false the colour goes towards black: half of 200 is 100. With true, below, it goes
        // towards white, so black ends halfway up.
        EXPECT_EQ(ColorExt::blendDarken(QColor(200, 200, 200), false, 0.5), QColor(100, 100, 100));
        const QColor lighter = ColorExt::blendDarken(QColor(0, 0, 0), true, 0.5);
        // A tolerance is needed because one half falls between two steps of an 8-bit channel.
        EXPECT_NEAR(lighter.redF(), 0.5, 0.01);
    }

    TEST(ColorExtTest, PureBlackSchemeAndCachedContainers)
    {
        material::ColorScheme scheme;
        scheme.surface = qRgb(30, 30, 30);
        scheme.surfaceContainer = qRgb(60, 60, 60);
        scheme.primaryContainer = qRgb(100, 100, 100);
        EXPECT_EQ(toPureBlack(scheme, false).surface, scheme.surface);
        const material::ColorScheme black = toPureBlack(scheme, true);
        EXPECT_EQ(black.surface, qRgba(0, 0, 0, 255));
        // The container is darkened too, but the test asks just for less than the 60 it started
        // with, not for full black.
        EXPECT_LT(qRed(black.surfaceContainer), 60);

        CommonTheme theme(scheme, false, 1.0);
        // 100 x 0.7 = 70 for each channel. The second, equal call must be answered from the cache,
        // which therefore holds one entry.
        EXPECT_EQ(theme.darken3PrimaryContainer(), QColor(70, 70, 70));
        EXPECT_EQ(theme.darken3PrimaryContainer(), QColor(70, 70, 70));
        EXPECT_EQ(theme.cacheSize(), 1);
    }

    TEST(TextStyleExtTest, Shortcuts)
    {
        TextStyleSpec style { material::TypeScale::font(material::TextStyle::bodyMedium), QColor(10, 20, 30) };
        // The alphas are those of 80 and 60 percent: 0.8 x 255 = 204 and 0.6 x 255 = 153.
        EXPECT_EQ(TextStyleExt::toLight(style).color->alpha(), 204);
        EXPECT_EQ(TextStyleExt::toLighter(style).color->alpha(), 153);
        // A style without a colour stays without one; making it lighter must not invent a colour
        // that would then override the inherited one.
        EXPECT_FALSE(TextStyleExt::toLight(TextStyleSpec { style.font, std::nullopt }).color.has_value());
        EXPECT_EQ(TextStyleExt::toBold(style).font.weight(), QFont::Bold);
        const QFont bigger = TextStyleExt::adjustSize(style, 2).font;
        // A QFont holds its size in pixels or in points, and pixelSize() is -1 for the latter. The
        // comparison takes whichever unit the font uses, so 2 is added in that same unit.
        EXPECT_EQ(bigger.pixelSize() > 0 ? bigger.pixelSize() : bigger.pointSizeF(),
            (style.font.pixelSize() > 0 ? style.font.pixelSize() : style.font.pointSizeF()) + 2);
        EXPECT_EQ(TextStyleExt::toJetBrainsMono(style).font.families().first(), u"JetBrainsMono"_s);
    }

    TEST(MeasureTest, OneLineHeightsAreCachedAndScale)
    {
        Measure normal(1.0);
        const qreal height = normal.bodyMediumHeight();
        // The type scale's line height is a lower bound, since the real font may need more room.
        EXPECT_GE(height, material::TypeScale::metrics(material::TextStyle::bodyMedium).lineHeight);
        EXPECT_EQ(normal.bodyMediumHeight(), height);
        EXPECT_EQ(normal.cacheSize(), 1);
        (void)normal.labelSmallHeight();
        // Another style is another key, so the cache grows from 1 to 2.
        EXPECT_EQ(normal.cacheSize(), 2);
        EXPECT_GT(Measure(1.4).bodyMediumHeight(), height);
    }

    TEST(MeasureTest, OverflowOnlyWithALineLimit)
    {
        Measure measure(1.0);
        const QFont font = material::TypeScale::font(material::TextStyle::bodyMedium);
        const QString longText = u"a long line of text that cannot fit in forty pixels"_s;
        // One line in 40 pixels overflows. Without a line limit the same text wraps to as many
        // lines as it needs, so there is nothing to overflow.
        EXPECT_TRUE(measure.computeTextIsOverflow(MeasuredText { longText, font, 1 }, 40));
        EXPECT_FALSE(measure.computeTextIsOverflow(MeasuredText { longText, font, std::nullopt }, 40));
        EXPECT_FALSE(measure.computeTextIsOverflow(MeasuredText { u"ok"_s, font, 1 }, 400));
        const QSizeF size = measure.computeTextSize(MeasuredText { longText, font, std::nullopt });
        EXPECT_GT(size.width(), 40);
        EXPECT_EQ(measure.computeText(MeasuredText { longText, font, std::nullopt }, 40).lineCount > 1, true);
    }

    TEST(ThemeManagerTest, TextScaleIsClampedAndTopPaddingCapped)
    {
        // The result is held between 0.8 and 1.4. An enabled custom scale replaces the second
        // argument; a disabled one is ignored, so its 2.0 has no effect on the 1.2 below. The
        // limits hold for the second argument as well: 3.0 gives 1.4.
        EXPECT_DOUBLE_EQ(ThemeManager::textScaleFor(TextScale { true, 2.0 }, 1.0), 1.4);
        EXPECT_DOUBLE_EQ(ThemeManager::textScaleFor(TextScale { true, 0.5 }, 1.0), 0.8);
        EXPECT_DOUBLE_EQ(ThemeManager::textScaleFor(TextScale { true, 1.1 }, 1.0), 1.1);
        EXPECT_DOUBLE_EQ(ThemeManager::textScaleFor(TextScale { false, 2.0 }, 1.2), 1.2);
        EXPECT_DOUBLE_EQ(ThemeManager::textScaleFor(TextScale { false, 1.0 }, 3.0), 1.4);
        // This is not a plain minimum: 300 of 600 falls back to 20, yet 100 of 600 is kept as it
        // is although it is more than 20.
        EXPECT_DOUBLE_EQ(ThemeManager::topPaddingFor(300, 600), 20);
        EXPECT_DOUBLE_EQ(ThemeManager::topPaddingFor(100, 600), 100);
    }

    TEST(ThemeManagerTest, TheModeChoosesTheBrightnessAndTheUnsetColourTheDefaultSeed)
    {
        // Each row is the mode, the platform's brightness and the expected result. The fixed modes
        // are paired with the opposite platform value, so a result that merely followed the
        // platform would fail.
        const QList<std::tuple<ThemeMode, Brightness, Brightness>> modes {
            { ThemeMode::light, Brightness::dark, Brightness::light },
            { ThemeMode::dark, Brightness::light, Brightness::dark },
            { ThemeMode::system, Brightness::light, Brightness::light },
            { ThemeMode::system, Brightness::dark, Brightness::dark },
        };
        for (const auto &[mode, platform, expected] : modes)
            EXPECT_EQ(ThemeManager::brightnessFor(mode, platform), expected) << enumName(mode).toStdString();

        ThemeProps props;
        props.primaryColor = std::nullopt;
        EXPECT_EQ(ThemeManager::toolkitSettings(props, Brightness::dark).seed, QRgb(ThemeProps::defaultPrimaryColor));
        // This one colour counts as unset and gives the default seed, just as nullopt does;
        // another colour, further down, is passed on unchanged.
        props.primaryColor = 0xFFD8C0C3;
        EXPECT_EQ(ThemeManager::toolkitSettings(props, Brightness::light).seed, QRgb(ThemeProps::defaultPrimaryColor));
        props.primaryColor = 0xFF00897B;
        const material::ThemeSettings settings = ThemeManager::toolkitSettings(props, Brightness::light);
        EXPECT_EQ(settings.seed, QRgb(0xFF00897B));
        EXPECT_EQ(settings.brightness, material::Brightness::light);
    }

    TEST(WidgetExtTest, ScrollBehavioursPaddingAndNestedPop)
    {
        QScrollArea area;
        ScrollBehavior::applyBase(&area);
        EXPECT_EQ(area.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        ScrollBehavior::applyHiddenBar(&area);
        EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        material::PageStack stack;
        auto *first = new QWidget;
        auto *second = new QWidget;
        (void)stack.push(first, material::PageTransition::none);
        (void)stack.push(second, material::PageTransition::none);
        auto *inside = new QWidget(second);
        // No scaffold lies above this widget, so the lookup below gives null and the padding is
        // the 10 used without one.
        EXPECT_EQ(WidgetExt::sheetTopPadding(inside), 10);
        EXPECT_EQ(WidgetExt::commonScaffoldState(inside), nullptr);
        // Asks for 3 with two pages on the stack: the pop succeeds but stops at the root page,
        // leaving a depth of 1.
        EXPECT_TRUE(WidgetExt::safeNestedPop(inside, 3));
        EXPECT_EQ(stack.depth(), 1);
        // The root page is the last one left, so there is nothing to pop and the call reports
        // false.
        EXPECT_FALSE(WidgetExt::safeNestedPop(first));
    }
}
