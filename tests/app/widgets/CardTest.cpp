/*
 * Checks the colours, borders, overlay and header layout of the cards, partly through static
 * colour functions and partly on cards placed in a shown window. Expected colours are read from
 * the current theme at the moment of comparison, so the checks hold for whichever scheme is
 * active. Hovering is simulated by sending events straight to the card's surface, after which its
 * current style is read.
 */
#include "AppWidgetTest.h"

#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "Wait.h"
#include "controls/Card.h"
#include "theme/Theme.h"
#include "widgets/CommonCard.h"
#include "widgets/WidgetExt.h"

using namespace Qt::StringLiterals;
using material::ColorScheme;

namespace
{
    // Starts from the default options and lets the caller change just the fields its test is
    // about.
    CommonCard::Options cardWith(const std::function<void(CommonCard::Options &)> &fill)
    {
        CommonCard::Options options;
        fill(options);
        return options;
    }

    // The role is a pointer to a member of the scheme, so the colour is looked up at call time and
    // follows a brightness change. The alpha replaces the colour's own instead of scaling it.
    QColor schemeColor(material::ColorRole role, int alpha = 255)
    {
        QColor c = QColor::fromRgb(material::Theme::instance().scheme().*role);
        c.setAlpha(alpha);
        return c;
    }

    class CardTest : public AppWidgetTest
    {
    protected:
        // Adding the card to the layout makes the window its parent, so the test does not delete
        // it. Use it once per test, since a widget can have only one layout.
        CommonCard *place(CommonCard *card)
        {
            auto *layout = new QVBoxLayout(window.get());
            layout->addWidget(card);
            return card;
        }

        // The event is delivered directly, so the hover state has changed on return and does not
        // depend on where the real pointer is.
        static void hover(QWidget *widget, bool inside)
        {
            if (inside) {
                QEnterEvent event(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
                QApplication::sendEvent(widget, &event);
            } else {
                QEvent event(QEvent::Leave);
                QApplication::sendEvent(widget, &event);
            }
        }
    };

    TEST_F(CardTest, backgroundForegroundAndIconColoursFollowTypeSelectionAndError)
    {
        using T = CommonCardType;
        EXPECT_EQ(CommonCard::backgroundColor(T::filled, true), schemeColor(&ColorScheme::secondaryContainer, 204));
        EXPECT_EQ(CommonCard::backgroundColor(T::filled, false), schemeColor(&ColorScheme::surfaceContainerHigh));
        EXPECT_EQ(CommonCard::backgroundColor(T::plain, true), schemeColor(&ColorScheme::secondaryContainer));
        EXPECT_EQ(CommonCard::backgroundColor(T::plain, false), schemeColor(&ColorScheme::surfaceContainerLow));
        // The first argument is the error flag, the second the selection. With both set, the error
        // colour wins.
        EXPECT_EQ(CommonCard::foregroundColor(true, true), schemeColor(&ColorScheme::error));
        EXPECT_EQ(CommonCard::foregroundColor(false, true), schemeColor(&ColorScheme::onSecondaryContainer));
        EXPECT_EQ(CommonCard::foregroundColor(false, false), schemeColor(&ColorScheme::onSurfaceVariant));
        EXPECT_EQ(CommonCard::iconColor(true), schemeColor(&ColorScheme::error));
        EXPECT_EQ(CommonCard::iconColor(false), schemeColor(&ColorScheme::primary));
    }

    // One row of the border table. An empty role means that no border colour is returned at all,
    // and the alpha is then not compared.
    struct BorderCase
    {
        CommonCardType type;
        bool error;
        bool selected;
        bool interacting;
        std::optional<material::ColorRole> role;
        int alpha;
    };

    TEST_F(CardTest, borderTableSetsAlphaInsteadOfMultiplying)
    {
        using T = CommonCardType;
        const auto error = &ColorScheme::error;
        const auto primary = &ColorScheme::primary;
        // Filled cards have a border only in error, whatever the other flags are. For plain cards
        // hovering strengthens an error border, from 77 to 97 or, when selected, from 153 to 204.
        // Without an error it lowers a selected border from 255 to 204.
        const std::vector<BorderCase> cases {
            { T::filled, true, false, false, error, 255 },
            { T::filled, true, true, true, error, 255 },
            { T::filled, false, true, true, std::nullopt, 0 },
            { T::filled, false, false, false, std::nullopt, 0 },
            { T::plain, true, true, true, error, 204 },
            { T::plain, true, false, true, error, 97 },
            { T::plain, true, true, false, error, 153 },
            { T::plain, true, false, false, error, 77 },
            { T::plain, false, true, true, primary, 204 },
            { T::plain, false, false, true, primary, 153 },
            { T::plain, false, true, false, primary, 255 },
            { T::plain, false, false, false, std::nullopt, 0 },
        };
        // A dark scheme too: the alphas must not depend on the colour's own.
        for (auto brightness : { material::Brightness::light, material::Brightness::dark }) {
            material::Theme::instance().setBrightness(brightness);
            for (const auto &c : cases) {
                const auto border = CommonCard::borderColor(c.type, c.error, c.selected, c.interacting);
                SCOPED_TRACE(testing::Message() << int(c.type) << c.error << c.selected << c.interacting);
                // Stops before the dereference below when a border is expected but none is
                // returned.
                ASSERT_EQ(border.has_value(), c.role.has_value());
                if (c.role) {
                    EXPECT_EQ(*border, schemeColor(*c.role, c.alpha));
                }
            }
        }
    }

    TEST_F(CardTest, plainCardShowsItsBorderOnlyWhileHovered)
    {
        auto *card
            = place(new CommonCard(new QLabel(u"x"_s), cardWith([&](CommonCard::Options &o) { o.onPressed = [] {}; })));
        auto *surface = card->surface();
        // A missing border colour shows up in the style as alpha 0, not as an absent value.
        EXPECT_EQ(surface->currentStyle().border.alpha(), 0);
        EXPECT_EQ(surface->currentStyle().container, schemeColor(&ColorScheme::surfaceContainerLow));
        hover(surface, true);
        ASSERT_TRUE(surface->state().hovered);
        EXPECT_EQ(surface->currentStyle().border, schemeColor(&ColorScheme::primary, 153));
        EXPECT_EQ(surface->currentStyle().borderWidth, 1);
        hover(surface, false);
        EXPECT_EQ(surface->currentStyle().border.alpha(), 0);

        // The foreground colour travels through the surface's palette, from which the label inside
        // can take it.
        EXPECT_EQ(surface->palette().color(QPalette::WindowText), schemeColor(&ColorScheme::onSurfaceVariant));
        card->setSelected(true);
        EXPECT_EQ(surface->palette().color(QPalette::WindowText), schemeColor(&ColorScheme::onSecondaryContainer));
        // The pointer has left by now, so this is the selected row without hovering: primary at
        // full alpha, not 204.
        EXPECT_EQ(surface->currentStyle().border, schemeColor(&ColorScheme::primary));
        EXPECT_EQ(surface->currentStyle().container, schemeColor(&ColorScheme::secondaryContainer));
    }

    TEST_F(CardTest, filledCardHasNoBorderUnlessInError)
    {
        auto *card = place(new CommonCard(new QLabel(u"x"_s), cardWith([&](CommonCard::Options &o) {
            o.type = CommonCardType::filled;
            o.onPressed = [] {};
        })));
        auto *surface = card->surface();
        hover(surface, true);
        EXPECT_EQ(surface->currentStyle().border.alpha(), 0);
        // The card is still hovered here, and the error border must appear at full alpha all the
        // same.
        card->setError(true);
        EXPECT_EQ(surface->currentStyle().border, schemeColor(&ColorScheme::error));
    }

    TEST_F(CardTest, selectWidgetCoversTheCardOnlyWhileSelectedAndTapsReachOnPressed)
    {
        int presses = 0;
        auto *badge = new QWidget;
        auto *card = place(new CommonCard(new QLabel(u"node"_s), cardWith([&](CommonCard::Options &o) {
            o.onPressed = [&presses] { ++presses; };
            o.selectWidget = badge;
            o.radius = 0;
        })));
        EXPECT_EQ(card->surface()->cornerRadius(), 0);
        // A child of a card not yet shown is never visible, so without this wait the next check
        // would pass for the wrong reason.
        ASSERT_TRUE(TestWait::until([&] { return card->isVisible(); }));
        EXPECT_FALSE(badge->isVisible());
        card->setSelected(true);
        EXPECT_TRUE(badge->isVisible());
        // The badge has to fill the whole surface, not just its own preferred size.
        EXPECT_EQ(badge->geometry(), card->surface()->rect());
        card->setSelected(false);
        EXPECT_FALSE(badge->isVisible());
        // The badge covered this spot a moment ago, so the click also shows that it no longer
        // takes the mouse once hidden.
        QTest::mouseClick(card->surface(), Qt::LeftButton, {}, QPoint(4, 4));
        EXPECT_EQ(presses, 1);
    }

    TEST_F(CardTest, infoHeaderPaddingShrinksWithActions)
    {
        InfoHeader plain(Info { u"Title"_s, material::Icon::search });
        const QMarginsF base = plain.effectivePadding();
        EXPECT_DOUBLE_EQ(base.top(), 16);
        EXPECT_DOUBLE_EQ(base.left(), 16);
        // One action is enough to halve the vertical padding from 16 to 8; the horizontal padding
        // stays at 16.
        InfoHeader withActions(Info { u"Title"_s, {} }, { new QLabel(u"a"_s) });
        EXPECT_DOUBLE_EQ(withActions.effectivePadding().top(), 8);
        EXPECT_DOUBLE_EQ(withActions.effectivePadding().bottom(), 8);
        EXPECT_DOUBLE_EQ(withActions.effectivePadding().left(), 16);
    }

    TEST_F(CardTest, cardWithInfoPutsTheHeaderAboveTheChild)
    {
        auto *card = place(new CommonCard(new QLabel(u"body"_s), cardWith([&](CommonCard::Options &o) {
            o.info = Info { u"Outbound"_s, {} };
        })));
        auto *header = card->findChild<InfoHeader *>();
        ASSERT_TRUE(header);
        // Inside a card the header gives up its bottom padding, unlike the standalone headers
        // tested above.
        EXPECT_DOUBLE_EQ(header->effectivePadding().bottom(), 0);
        // The positions compared below mean something only after the layout has placed the header
        // and the body.
        ASSERT_TRUE(TestWait::until([&] { return card->isVisible(); }));
        auto *body = card->findChild<QLabel *>();
        EXPECT_LT(header->geometry().top(), body->geometry().top());
    }

    TEST_F(CardTest, settingCardsArePlainChoiceCards)
    {
        int taps = 0;
        SettingTextCard text(u"Light"_s, true, [&taps] { ++taps; });
        EXPECT_EQ(text.card()->options().type, CommonCardType::plain);
        EXPECT_TRUE(text.card()->isSelected());
        EXPECT_EQ(text.card()->options().padding, QMarginsF(12, 12, 12, 12));
        SettingInfoCard info(Info { u"Auto"_s, material::Icon::search }, false, [&taps] { ++taps; });
        EXPECT_FALSE(info.card()->isSelected());
        // Emits the surface's signal directly, which tests the connection to the callback without
        // a shown window. Both cards share the counter, so 1 also means that the text card has not
        // fired.
        Q_EMIT info.card()->surface()->clicked();
        EXPECT_EQ(taps, 1);
    }
}
