/*
 * Checks the drawn results of several small widgets: the subscription usage view, the colour
 * scheme box with its swatches, the card with a custom shape and the emoji text. Most tests place
 * one widget in the fixture's window, wait until layout has given it a size and then compare
 * colours, sizes or text with values worked out apart from it. Theme and text scale are shared by
 * all widgets, so some tests change them while a widget is alive to see whether it follows.
 */
#include "AppWidgetTest.h"

#include <QVBoxLayout>

#include "Wait.h"
#include "common/NumExt.h"
#include "controls/Card.h"
#include "theme/Theme.h"
#include "widgets/ColorSchemeBox.h"
#include "widgets/CommonCard.h"
#include "widgets/EmojiText.h"
#include "widgets/SubscriptionInfoView.h"
#include "widgets/WidgetExt.h"

using namespace Qt::StringLiterals;

namespace
{
    // The LL makes the product 64 bits wide. That matters for the multiples below: 4 GiB is
    // 4294967296 and does not fit in 32 bits.
    constexpr qint64 schemeBoxGiB = 1024LL * 1024 * 1024;

    class SchemeBoxTest : public AppWidgetTest
    {
    protected:
        // The stretch takes up the spare height, so the widget sits at the top instead of being
        // pulled to the window's full height.
        template <class W> W *place(W *widget)
        {
            auto *layout = new QVBoxLayout(window.get());
            layout->addWidget(widget);
            layout->addStretch(1);
            return widget;
        }
    };

    TEST_F(SchemeBoxTest, noInformationOrNoQuotaShowsNothingAndTakesNoRoom)
    {
        // A provider's report out of range shows nothing rather than nonsense.
        for (const std::optional<SubscriptionInfo> &info :
            { std::optional<SubscriptionInfo>(), std::optional<SubscriptionInfo>(SubscriptionInfo { 5, 5, 0, 0 }),
                std::optional<SubscriptionInfo>(SubscriptionInfo { -10, 0, -1, -1 }),
                std::optional<SubscriptionInfo>(SubscriptionInfo { 1, 2, 1000, -1 }) }) {
            // The last case has a usable quota of 1000 and only its expiry of -1 is out of range,
            // so a single bad field is enough to empty the view.
            SubscriptionInfoView view(info);
            EXPECT_EQ(view.bar(), nullptr);
            EXPECT_EQ(view.sizeHint(), QSize(0, 0));
            EXPECT_EQ(view.maximumSize(), QSize(0, 0));
            EXPECT_TRUE(view.text().isEmpty());
        }
    }

    TEST_F(SchemeBoxTest, halfUsedQuotaWithoutExpiry)
    {
        auto *view
            = place(new SubscriptionInfoView(SubscriptionInfo { schemeBoxGiB, schemeBoxGiB, 4 * schemeBoxGiB, 0 }));
        ASSERT_NE(view->bar(), nullptr);
        // The first two amounts are added: (1 + 1) / 4 = 0.5. The expiry of 0 stands for no end
        // date, as the text shows.
        EXPECT_DOUBLE_EQ(view->bar()->progress(), 0.5);
        EXPECT_EQ(view->text(), u"2GB / 4GB · Long term effective"_s);
        ASSERT_TRUE(TestWait::until([view] { return view->bar()->width() > 0; }));
        EXPECT_DOUBLE_EQ(view->bar()->filledWidth(), view->bar()->width() / 2.0);
        EXPECT_GE(view->bar()->height(), 6);
    }

    TEST_F(SchemeBoxTest, exceededQuotaFillsTheBarAndKeepsTheTrueAmounts)
    {
        // Noon keeps the date the same if the time is shifted by a few hours between time zones.
        auto *view = place(new SubscriptionInfoView(SubscriptionInfo { 3 * schemeBoxGiB, 3 * schemeBoxGiB,
            4 * schemeBoxGiB, QDateTime(QDate(2030, 5, 17), QTime(12, 0)).toSecsSinceEpoch() }));
        // 6 of 4 GiB gives 1.5: progress is not capped, only the painted width is.
        EXPECT_DOUBLE_EQ(view->bar()->progress(), 1.5);
        EXPECT_EQ(view->text(), u"6GB / 4GB · 2030-05-17"_s);
        ASSERT_TRUE(TestWait::until([view] { return view->bar()->width() > 0; }));
        EXPECT_DOUBLE_EQ(view->bar()->filledWidth(), view->bar()->width());
    }

    TEST(SchemeSwatchesTest, primaryTakesTheLeftHalfAndTheOthersAQuarterEach)
    {
        // The cells fill a square of 72 px: a left half of 36 by 72 and two quarters of 36 by 36,
        // without gap or overlap.
        EXPECT_EQ(SchemeSwatches::cells(),
            (QList<QRectF> { QRectF(0, 0, 36, 72), QRectF(36, 0, 36, 36), QRectF(36, 36, 36, 36) }));
    }

    TEST_F(SchemeBoxTest, defaultBoxShowsTheDefaultSchemeAndTheMarker)
    {
        auto *box = place(new ColorSchemeBox(std::nullopt, false, {}));
        EXPECT_NE(box->defaultMarker(), nullptr);
        // With no colour given the scheme comes from the default seed, combined with the variant
        // set in the theme.
        EXPECT_EQ(box->colorBox()->scheme(),
            material::generateScheme(
                material::defaultSeed, material::Theme::instance().settings().variant, material::Brightness::light));
        auto *coloured = place(new ColorSchemeBox(0xFF2E7D32, false, {}));
        EXPECT_EQ(coloured->defaultMarker(), nullptr);
        // The card inside draws in the box's scheme, not the app's.
        EXPECT_EQ(
            coloured->card()->currentBackground(), QColor::fromRgb(coloured->colorBox()->scheme().surfaceContainerLow));
        // Guards the check above: if the app's own card colour were the same, a card that ignored
        // the box's scheme would pass.
        EXPECT_NE(coloured->card()->currentBackground(), CommonCard::backgroundColor(CommonCardType::plain, false));
        EXPECT_EQ(coloured->colorBox()->scheme().primary,
            material::generateScheme(
                0xFF2E7D32, material::Theme::instance().settings().variant, material::Brightness::light)
                .primary);
    }

    TEST_F(SchemeBoxTest, badgeShowsOnlyWhileSelected)
    {
        int presses = 0;
        auto *box = place(new ColorSchemeBox(0xFF1565C0, false, [&presses] { ++presses; }));
        box->setFixedWidth(120);
        // isVisible() is false for any child of a window not yet shown, so without this wait the
        // badge would look hidden for the wrong reason.
        ASSERT_TRUE(TestWait::until([box] { return box->isVisible() && box->height() > 0; }));
        EXPECT_FALSE(box->card()->selectWidget()->isVisible());
        box->setSelected(true);
        EXPECT_TRUE(box->card()->selectWidget()->isVisible());
        emit box->card()->surface()->clicked();
        EXPECT_EQ(presses, 1);
        // The box stays square: its height follows the width fixed at 120.
        EXPECT_EQ(box->height(), box->width());
    }

    TEST_F(SchemeBoxTest, followsBrightnessButNotTheConfiguredColour)
    {
        auto *box = place(new ColorSchemeBox(0xFF1565C0, false, {}));
        // A copy, so that it still holds the old colours after the theme has changed.
        const material::ColorScheme light = box->colorBox()->scheme();
        // Another seed for the app must not reach a box built with its own colour; the brightness
        // set next must.
        material::Theme::instance().setSeed(0xFFFF5722);
        EXPECT_EQ(box->colorBox()->scheme(), light);
        material::Theme::instance().setBrightness(material::Brightness::dark);
        EXPECT_NE(box->colorBox()->scheme(), light);
        EXPECT_EQ(box->colorBox()->scheme(),
            material::generateScheme(
                0xFF1565C0, material::Theme::instance().settings().variant, material::Brightness::dark));
    }

    TEST_F(SchemeBoxTest, cardShapeReplacesTheRoundedRectangle)
    {
        CommonCard::Options options;
        // Called with the card's rectangle, it returns a closed path with its tip at the top
        // centre and its base along the bottom edge.
        options.shape = [](const QRectF &rect) {
            QPainterPath triangle;
            triangle.moveTo(rect.bottomLeft());
            triangle.lineTo(rect.center().x(), rect.top());
            triangle.lineTo(rect.bottomRight());
            triangle.closeSubpath();
            return triangle;
        };
        options.isSelected = true;
        auto *card = place(new CommonCard(nullptr, options));
        card->setFixedSize(100, 100);
        ASSERT_TRUE(TestWait::until([card] { return card->surface()->height() > 50; }));
        const QSize size = card->surface()->size();
        const QPainterPath shape = card->surface()->shapePath();
        // On a surface of 100 by 100 the first point is (50, 90), well inside. At y = 5 the
        // triangle spans only 47.5 to 52.5, so (5, 5) lies outside.
        EXPECT_TRUE(shape.contains(QPointF(size.width() / 2.0, size.height() - 10)));
        EXPECT_FALSE(shape.contains(QPointF(5, 5)));
        const QImage image = card->surface()->grab().toImage();
        const QColor background = card->currentBackground();
        // Outside the triangle nothing of the card is painted; the 1 px border stays inside it.
        EXPECT_NE(image.pixelColor(5, 5), background);
        EXPECT_EQ(image.pixelColor(size.width() / 2, size.height() - 20), background);
        // The bottom row of pixels is the triangle's base and shows the border colour, where 19
        // rows higher the background shows.
        EXPECT_EQ(image.pixelColor(size.width() / 2, size.height() - 1), *card->currentBorder());
    }

    TEST_F(SchemeBoxTest, emojiTextScalesEverySpanWithTheTextScale)
    {
        QFont style = WidgetExt::font(material::TextStyle::bodyMedium);
        // A round size makes the scaled one exact: 20 * 1.5 = 30.
        style.setPixelSize(20);
        EmojiText text(u"a😀b"_s, style);
        // The emoji is a span of its own between the two letters.
        ASSERT_EQ(text.spanFonts().size(), 3);
        EXPECT_EQ(text.spanFonts()[1].pixelSize(), 20);
        const int plainHeight = text.heightForWidth(400);
        NumExt::setTextScaleFactor(1.5);
        EXPECT_DOUBLE_EQ(EmojiText::textScaler(), 1.5);
        for (const QFont &font : text.spanFonts())
            EXPECT_EQ(font.pixelSize(), 30);
        EXPECT_GT(text.heightForWidth(400), plainHeight);
        // The factor is set through a static function and outlives this text, so it goes back to
        // 1. The same text object must follow it down as well as up.
        NumExt::setTextScaleFactor(1.0);
        EXPECT_EQ(text.spanFonts()[0].pixelSize(), 20);
    }
}
