/*
 * Checks that theme settings reach everything drawn from them: the application palette, tooltips,
 * Qt's own widgets, custom controls, fonts and icons. The window cases change the shared Theme and
 * compare palettes or grabbed pixels with the colour scheme for the same inputs; the base fixture
 * resets the settings before each case, so one may leave dark mode on. The type scale is checked
 * row by row from a table. The icon cases compare the icon list with the glyphs of the loaded
 * font.
 */
#include "WidgetTestSupport.h"

#include "controls/Button.h"
#include "theme/ApplicationStyle.h"
#include "theme/Fonts.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

#include "Wait.h"

#include "TestPaths.h"
#include <QFontInfo>
#include <QGlyphRun>
#include <QLineEdit>
#include <QProgressBar>
#include <QRawFont>
#include <QSignalSpy>
#include <QTextLayout>
#include <QToolTip>

using namespace Qt::StringLiterals;
using namespace material;

namespace
{
    // Adds nothing to the window fixture; the name groups the cases that rely on default settings
    // and a shown window.
    class ThemeTest : public WidgetTestSupport::WindowTest
    {
    };

    TEST_F(ThemeTest, appliesStyleAndPaletteAppWideAndFollowsChanges)
    {
        Theme &theme = Theme::instance();
        // Computed apart from the theme, so a palette built from other inputs would not match it.
        const ColorScheme light = generateScheme(defaultSeed, defaultVariant, Brightness::light);
        EXPECT_TRUE(qobject_cast<ApplicationStyle *>(QApplication::style()));
        EXPECT_TRUE(qApp->styleSheet().isEmpty()) << "a style sheet would re-polish every widget on a switch";
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), light.surface);
        EXPECT_EQ(QApplication::palette().color(QPalette::Highlight).rgb(), light.primary);
        // QToolTip keeps a palette of its own beside the application's, so a switch has to update
        // both.
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase).rgb(), light.inverseSurface);

        // Created after the checks of the defaults, so it counts just the changes below: 1 for
        // dark, still 1 when dark is set again, 2 after the new seed.
        QSignalSpy changed(&theme, &Theme::changed);
        theme.setBrightness(Brightness::dark);
        const ColorScheme dark = generateScheme(defaultSeed, defaultVariant, Brightness::dark);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(theme.isDark());
        EXPECT_EQ(theme.scheme(), dark);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgb(), dark.surface);
        EXPECT_EQ(QApplication::palette().color(QPalette::Text).rgb(), dark.onSurface);
        EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase).rgb(), dark.inverseSurface);

        // The same settings again change nothing.
        theme.setBrightness(Brightness::dark);
        EXPECT_EQ(changed.count(), 1);

        theme.setSeed(0xFF00897B);
        EXPECT_EQ(changed.count(), 2);
        // The new seed must leave the brightness as it was, so the expected scheme is still a dark
        // one.
        EXPECT_EQ(theme.scheme(), generateScheme(0xFF00897B, defaultVariant, Brightness::dark));
    }

    TEST_F(ThemeTest, paletteCarriesTheSchemeColours)
    {
        const ColorScheme s = generateScheme(0xFFE91E63, SchemeVariant::tonalSpot, Brightness::light);
        // Built straight from a scheme, so the mapping is checked without changing the shared
        // theme.
        const QPalette p = ApplicationStyle::palette(s);
        EXPECT_EQ(p.color(QPalette::ToolTipBase).rgb(), s.inverseSurface);
        EXPECT_EQ(p.color(QPalette::Base).rgb(), s.surfaceContainerLowest);
        EXPECT_EQ(p.color(QPalette::Highlight).rgb(), s.primary);
        EXPECT_EQ(p.color(QPalette::Link).rgb(), s.primary);
        // If the two were equal, a disabled field would look like an active one.
        EXPECT_NE(p.color(QPalette::Disabled, QPalette::Text), p.color(QPalette::Active, QPalette::Text));
    }

    TEST_F(ThemeTest, qtWidgetsRepaintInTheNewSchemeWithoutRepolish)
    {
        auto *edit = new QLineEdit(u"text"_s, window.get());
        // The geometry is fixed because the colour probe below reads window pixels by position:
        // the left edge of the field at x = 20, the bar from y = 80.
        edit->setGeometry(20, 20, 200, edit->sizeHint().height());
        auto *bar = new QProgressBar(window.get());
        bar->setRange(0, 100);
        // Half of the 200 pixels from x = 20 puts the end of the chunk near x = 120, so the probe
        // at x = 40 meets the chunk and the one at x = 200 the track.
        bar->setValue(50);
        bar->setGeometry(20, 80, 200, bar->sizeHint().height());
        edit->show();
        bar->show();
        // A height of 4 puts the bar on rows 80 to 83; the probes read row 81.
        EXPECT_EQ(bar->sizeHint().height(), 4);
        EXPECT_GE(edit->sizeHint().height(), 32) << "padded like the other inputs";

        // Takes a new picture on each call, so the colours show what the widgets paint now.
        const auto colours = [&] {
            const QImage image = window->grab().toImage();
            // The outline at the middle of the left edge; the chunk and the track of the bar.
            return std::tuple { image.pixelColor(20, 20 + edit->height() / 2).rgb(), image.pixelColor(40, 81).rgb(),
                image.pixelColor(200, 81).rgb() };
        };
        // The fixture has already set light, so the second round is the real switch: the same
        // widgets must come out in the dark colours.
        for (const Brightness brightness : { Brightness::light, Brightness::dark }) {
            Theme::instance().setBrightness(brightness);
            // What the event loop does before it paints.
            QCoreApplication::sendPostedEvents();
            const ColorScheme &s = Theme::instance().scheme();
            const auto [outline, chunk, track] = colours();
            EXPECT_EQ(outline, s.outline);
            EXPECT_EQ(chunk, s.primary);
            EXPECT_EQ(track, s.secondaryContainer);
        }
    }

    TEST_F(ThemeTest, toolTipsHaveSmallBodyTextAndRoundedCorners)
    {
        QToolTip::showText(window->mapToGlobal(QPoint(40, 40)), u"Seed colour"_s, window.get());
        QWidget *tip = nullptr;
        // The tip is not there at once. The condition stores the pointer as it tests it, so `tip`
        // is set when the wait succeeds.
        ASSERT_TRUE(TestWait::until([&] { return (tip = WidgetTestSupport::shownToolTip()) != nullptr; }));
        EXPECT_EQ(QFontInfo(tip->font()).pixelSize(), TypeScale::font(TextStyle::bodySmall).pixelSize());
        EXPECT_GE(tip->height(), 24);
        // The mask gives the tip its shape. Two opposite corners must lie outside it, while the
        // middle of the top edge and a point near the left edge lie inside, so just the corners
        // are cut and not a whole border.
        const QRegion mask = tip->mask();
        ASSERT_FALSE(mask.isEmpty());
        EXPECT_FALSE(mask.contains(QPoint(0, 0))) << "corner cut";
        EXPECT_FALSE(mask.contains(QPoint(tip->width() - 1, tip->height() - 1)));
        EXPECT_TRUE(mask.contains(QPoint(tip->width() / 2, 0)));
        EXPECT_TRUE(mask.contains(QPoint(4, tip->height() / 2)));
        // A tip left showing could be found by a later search for a shown tooltip.
        QToolTip::hideText();
    }

    TEST_F(ThemeTest, customPaintedControlsRepaintInTheNewScheme)
    {
        auto *button = new Button(u"Connect"_s, ButtonVariant::filled, window.get());
        button->resize(button->sizeHint());
        // Away from the pointer, so no hover layer tints it.
        button->move(300, 300);
        button->show();
        // Renders the button alone, so the pixel position does not depend on where the button
        // stands in the window.
        const auto containerColour = [button] {
            const QImage image = button->grab().toImage();
            // Left of the label, inside the pill.
            return image.pixelColor(14, image.height() / 2).rgb();
        };
        EXPECT_EQ(containerColour(), Theme::instance().scheme().primary);
        Theme::instance().setBrightness(Brightness::dark);
        EXPECT_EQ(containerColour(), Theme::instance().scheme().primary);
        // Keeps the check above from passing for the wrong reason: with equal light and dark
        // primaries, a button that kept its old colour would pass too.
        EXPECT_NE(
            generateScheme(defaultSeed, defaultVariant, Brightness::light).primary, Theme::instance().scheme().primary);
    }

    // One row of the type scale. The weight is on QFont's scale, where 400 is regular and 500 is
    // medium.
    struct TypeCase
    {
        TextStyle style;
        int pixelSize;
        int weight;
        int lineHeight;
    };

    class TypeScaleTest : public ::testing::TestWithParam<TypeCase>
    {
    };

    TEST_P(TypeScaleTest, fontFollowsTheScale)
    {
        const TypeCase c = GetParam();
        const QFont font = TypeScale::font(c.style);
        EXPECT_EQ(font.pixelSize(), c.pixelSize);
        EXPECT_EQ(font.weight(), static_cast<QFont::Weight>(c.weight));
        EXPECT_EQ(TypeScale::lineHeight(c.style), c.lineHeight);
        // value(0) gives an empty string when the list is empty, so a font without families fails
        // the comparison instead of reading past the end.
        EXPECT_EQ(font.families().value(0), u"Roboto"_s);
        EXPECT_EQ(TypeScale::monoFont(c.style).families().value(0), u"JetBrains Mono"_s);
        // The face that draws has the weight the scale asks for: medium is not regular.
        const QFontInfo drawn(font);
        // QFont tells what was asked for, QFontInfo what was matched. A fallback to another family
        // would pass the checks above and fail here.
        EXPECT_EQ(drawn.family(), u"Roboto"_s);
        EXPECT_EQ(drawn.weight(), c.weight);
    }

    // Each row runs as a test of its own. titleMedium and bodyLarge share size 16 and line height
    // 24, so their weights, 500 and 400, are what tells them apart.
    INSTANTIATE_TEST_SUITE_P(Styles, TypeScaleTest,
        ::testing::Values(TypeCase { TextStyle::displayLarge, 57, 400, 64 },
            TypeCase { TextStyle::headlineSmall, 24, 400, 32 }, TypeCase { TextStyle::titleLarge, 22, 400, 28 },
            TypeCase { TextStyle::titleMedium, 16, 500, 24 }, TypeCase { TextStyle::bodyLarge, 16, 400, 24 },
            TypeCase { TextStyle::bodyMedium, 14, 400, 20 }, TypeCase { TextStyle::bodySmall, 12, 400, 16 },
            TypeCase { TextStyle::labelLarge, 14, 500, 20 }, TypeCase { TextStyle::labelSmall, 11, 500, 16 }));

    TEST(FontsTest, iconFontLoadsAndAMissingFileIsNoError)
    {
        // Loads the fonts here so that the result does not depend on which tests ran before.
        ASSERT_TRUE(Fonts::ensureLoaded());
        EXPECT_TRUE(Fonts::textWeightsAvailable());
        EXPECT_TRUE(Fonts::iconFontLoaded());
        EXPECT_EQ(Fonts::iconFamily(), u"Material Icons"_s);
        // Two bad paths are tried, an absent file and then one that is no font; both must return
        // false.
        EXPECT_FALSE(Fonts::loadIconFont(u"/nonexistent/MaterialIcons-Regular.ttf"_s));
        EXPECT_FALSE(Fonts::loadIconFont(QString::fromUtf8(MELVORA_TEST_DATA_DIR)));
        // A failed attempt leaves the loaded font in place.
        EXPECT_TRUE(Fonts::iconFontLoaded());
        EXPECT_EQ(Fonts::iconFamily(), u"Material Icons"_s);
    }

    /// The glyph the font's ligature table gives for a name, or 0.
    quint32 glyphForName(const QString &name, const QFont &font)
    {
        // Laying the name out as text lets the font's ligatures act. "close" becomes one glyph if
        // the font has a ligature for it; otherwise it stays five glyphs and the result is 0.
        QTextLayout layout(name, font);
        layout.beginLayout();
        // The text needs a line between beginLayout() and endLayout(); without one there are no
        // glyph runs to read.
        layout.createLine();
        layout.endLayout();
        // The text may be split over several runs, so the glyphs are gathered from all of them
        // before they are counted.
        QList<quint32> glyphs;
        for (const QGlyphRun &run : layout.glyphRuns())
            glyphs += run.glyphIndexes();
        return glyphs.size() == 1 ? glyphs.first() : 0;
    }

    TEST(IconsTest, everyCodePointIsTheGlyphItsNameNamesInTheFont)
    {
        ASSERT_TRUE(Fonts::ensureLoaded());
        const QFont font = Icons::font(24);
        const QRawFont raw = QRawFont::fromFont(font);
        ASSERT_TRUE(raw.isValid());
        // With an empty list the loop below would pass without checking anything.
        ASSERT_GT(Icons::all().size(), 200);
        for (const IconEntry &entry : Icons::all()) {
            SCOPED_TRACE(entry.name.toStdString());
            EXPECT_TRUE(Icons::hasGlyph(entry.icon));
            const QList<quint32> byCodePoint = raw.glyphIndexesForString(Icons::text(entry.icon));
            ASSERT_EQ(byCodePoint.size(), 1);
            // Glyph 0 is the font's slot for missing characters, and glyphForName() returns 0 for
            // a name without a ligature. Without this check two misses would count as a match on
            // the next line.
            EXPECT_NE(byCodePoint.first(), 0u);
            EXPECT_EQ(glyphForName(entry.name, font), byCodePoint.first());
            // Name and icon must lead back to each other; two icons under one name would fail here
            // for one of them.
            EXPECT_EQ(Icons::fromName(entry.name), entry.icon);
            EXPECT_EQ(Icons::name(entry.icon), entry.name);
        }
        EXPECT_FALSE(Icons::fromName(u"no_such_icon"_s).has_value());
    }

    TEST(IconsTest, legacyCodePointsMapToTheirGlyphs)
    {
        const std::pair<quint32, Icon> known[] = {
            { 0xe16a, Icon::close },
            { 0xe092, Icon::arrowBack },
            { 0xe567, Icon::search },
            { 0xe15f, Icon::chevronRight },
            { 0xe246, Icon::expandMore },
            { 0xe156, Icon::check },
            { 0xe491, Icon::person },
            { 0xe09c, Icon::arrowForwardIos },
        };
        for (const auto &[codePoint, icon] : known)
            EXPECT_EQ(Icons::fromLegacyCodePoint(codePoint), icon) << std::hex << codePoint;
        // An unknown number gives no icon here, unlike fromCodePoint(), which passes it through.
        EXPECT_FALSE(Icons::fromLegacyCodePoint(0x41).has_value());
        EXPECT_TRUE(Icons::isDirectional(Icon::arrowBack));
        EXPECT_FALSE(Icons::isDirectional(Icon::close));
    }

    TEST(IconsTest, codePointsTranslateFromTheOldNumberingOrStandAsTheyAre)
    {
        // An old number is translated, so 0xe16a becomes close, and the font's own numbers stay as
        // they are. An unknown 0x41 comes back as an Icon of that value, so a caller cannot count
        // on getting a listed icon.
        const std::pair<quint32, Icon> cases[] = {
            { 0xe16a, Icon::close }, // old numbering
            { 0xe0e1, Icon::block }, // old numbering
            { static_cast<quint32>(Icon::search), Icon::search }, // the font's own
            { 0x41, static_cast<Icon>(0x41) }, // unknown: passes through
        };
        for (const auto &[codePoint, icon] : cases)
            EXPECT_EQ(Icons::fromCodePoint(codePoint), icon) << std::hex << codePoint;
    }
}
