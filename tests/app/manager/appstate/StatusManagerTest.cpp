/*
 * Drives StatusManager the way a page does: a message sent from a widget inside the page, or
 * straight to the manager, becomes a card over the window. The fixture nests inner in page and
 * hands page to the manager, so that showNotifier can get from a widget to its manager. Tests read
 * the card's child widgets for what is drawn and the queue for what is current, and the fake clock
 * lets the display time run out.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "FakeClock.h"
#include "controls/Button.h"
#include "manager/appstate/StatusQueue.h"
#include "manager/appstate/ui/StatusManager.h"
#include "motion/Motion.h"
#include "overlays/Dialog.h"
#include "overlays/SideSheet.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class StatusManagerTest : public ::testing::Test
    {
    protected:
        StatusManagerTest()
        {
            // The scale is shared by the whole process. Zero takes the time out of the animations,
            // so the checks need not wait for them; the destructor sets it back to 1 for the tests
            // that follow.
            material::Motion::setDurationScale(0.0);
            page = new QWidget;
            inner = new QWidget(page);
            manager = new StatusManager(clock, nullptr, page, &window);
            manager->resize(800, 600);
            window.resize(800, 600);
            window.show();
        }
        ~StatusManagerTest() override { material::Motion::setDurationScale(1.0); }

        // Gives an empty string when there is no card or no label, so a comparison fails plainly
        // instead of following a null pointer.
        [[nodiscard]] QString cardText() const
        {
            auto *label = manager->card() ? manager->card()->findChild<QLabel *>(u"statusText"_s) : nullptr;
            return label ? label->text() : QString();
        }

        FakeClock clock;
        QWidget window;
        QWidget *page;
        QWidget *inner;
        StatusManager *manager;
    };

    TEST_F(StatusManagerTest, ShowsTheCardAtTheTopLeftAndRemovesItAfterThreeSeconds)
    {
        showNotifier(inner, u"Subscription updated"_s);
        ASSERT_NE(manager->card(), nullptr);
        EXPECT_EQ(cardText(), u"Subscription updated"_s);
        EXPECT_EQ(manager->card()->x(), 12);
        EXPECT_EQ(manager->card()->y(), 56 + 8);
        EXPECT_GE(manager->card()->height(), 54);
        // The window would leave room for 800 - 24 = 776, so 500 is the upper limit of the width.
        EXPECT_EQ(manager->card()->width(), 500);
        clock.advance(3s);
        EXPECT_TRUE(manager->queue().visible().isEmpty());
    }

    TEST_F(StatusManagerTest, AShownMessageTakesTheTextColourOfANewTheme)
    {
        material::Theme &theme = material::Theme::instance();
        // The theme is a single shared instance, so its settings are kept here and put back at the
        // end.
        const material::ThemeSettings original = theme.settings();
        material::ThemeSettings light = original;
        light.brightness = material::Brightness::light;
        theme.setSettings(light);
        showNotifier(inner, u"Deleted"_s);
        ASSERT_NE(manager->card(), nullptr);
        auto *label = manager->card()->findChild<QLabel *>(u"statusText"_s);
        ASSERT_NE(label, nullptr);
        material::ThemeSettings dark = original;
        dark.brightness = material::Brightness::dark;
        // The switch comes while the card is up, and the label pointer was taken before it: the
        // label already on screen has to be recoloured, not just the next one.
        theme.setSettings(dark);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), theme.color(&material::ColorScheme::onSurfaceVariant));
        theme.setSettings(original);
    }

    TEST_F(StatusManagerTest, NarrowWindowCardIsTheWindowWidthLessTwentyFour)
    {
        manager->resize(300, 600);
        showNotifier(inner, u"short"_s);
        ASSERT_NE(manager->card(), nullptr);
        // 300 - 24 = 276 is under the 500 limit, so the window decides the width; the short text
        // does not shrink the card.
        EXPECT_EQ(manager->card()->width(), 300 - 24);
    }

    TEST_F(StatusManagerTest, LongTextIsCutAfterThreeLines)
    {
        manager->resize(300, 600);
        QString text;
        // The 60 words make 410 characters with their spaces, far more than three lines of a
        // 276-pixel card can hold.
        for (int i = 0; i < 60; ++i)
            text += u"word%1 "_s.arg(i);
        showNotifier(inner, text);
        const QString shown = cardText();
        // The line breaks are part of the label's text, so two of them mean three lines.
        EXPECT_EQ(shown.count(u'\n'), 2);
        EXPECT_TRUE(shown.endsWith(u"…"_s) || shown.endsWith(u"..."_s)) << shown.toStdString();
    }

    TEST_F(StatusManagerTest, JapaneseBreaksBetweenCharactersNotAtItsOneSpace)
    {
        // The one space sits after a digit: breaking there would leave the
        // first line with two characters.
        const QString text
            = u"少なくとも 1 つはオンにしてください。オフにするとこのパソコンのアプリがインターネットに接続できません。"_s;
        showNotifier(inner, text);
        const QStringList lines = cardText().split(u'\n');
        ASSERT_GE(lines.size(), 1);
        EXPECT_GT(lines.first().size(), 8) << cardText().toStdString();
        // Wrapping may neither lose nor double a character. Spaces are taken out on both sides, so
        // one dropped at a break does not count.
        EXPECT_EQ(lines.join(QString()).remove(u' '), QString(text).remove(u' '));
    }

    TEST_F(StatusManagerTest, ActionButtonRemovesTheCardFirstThenRunsTheAction)
    {
        bool cardGoneWhenRun = false;
        // The flag is worked out while the action runs: true when the visible list is empty or
        // begins with another message. Reading the queue after the click could not tell which of
        // the two came first.
        manager->message(u"first"_s, MessageActionState { u"Open"_s, [this, &cardGoneWhenRun] {
                                                             cardGoneWhenRun = manager->queue().visible().isEmpty()
                                                                 || manager->queue().visible().first().text
                                                                     != u"first"_s;
                                                         } });
        manager->message(u"second"_s);
        auto *button = manager->card()->findChild<material::Button *>(u"statusActionButton"_s);
        ASSERT_NE(button, nullptr);
        button->click();
        EXPECT_TRUE(cardGoneWhenRun);
        EXPECT_EQ(manager->queue().visible().first().text, u"second"_s);
    }

    TEST_F(StatusManagerTest, SwipeDismissesTheShownMessage)
    {
        manager->message(u"swipe me"_s);
        manager->message(u"next"_s);
        QWidget *card = manager->card();
        ASSERT_NE(card, nullptr);
        QTest::mousePress(card, Qt::LeftButton, {}, QPoint(20, 20));
        // Drags 300 pixels to the right of the press, from x 20 to 320. The event is built by hand
        // so that it names the left button as held while no button changes, which is what makes a
        // move a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(320, 20), card->mapToGlobal(QPointF(320, 20)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &move);
        QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(320, 20));
        EXPECT_EQ(manager->queue().visible().first().text, u"next"_s);
    }

    TEST_F(StatusManagerTest, TheCardIsDrawnAboveSheetsAndDialogs)
    {
        // childAt gives the deepest widget at the card's centre, so a label inside the card counts
        // as well as the card itself. A sheet or dialog lying above would be returned instead.
        const auto onTop = [this] {
            QWidget *card = manager->card();
            QWidget *there = card ? window.childAt(card->geometry().center()) : nullptr;
            return there && (there == card || card->isAncestorOf(there));
        };
        auto *sheet = new material::SideSheet(&window);
        sheet->setContent(new QWidget);
        sheet->open(&window);
        showNotifier(inner, u"Keep at least one on"_s);
        ASSERT_NE(manager->card(), nullptr);
        EXPECT_TRUE(onTop()) << "the message is behind the sheet";

        auto *dialog = new material::Dialog(&window);
        dialog->setText(u"a question"_s);
        dialog->open(&window);
        EXPECT_TRUE(onTop()) << "a dialog opened later covers the message";

        // The card goes with its layer.
        manager->hide();
        EXPECT_FALSE(manager->card()->isVisible());
    }

    TEST_F(StatusManagerTest, WithoutAManagerTheMessageIsDropped)
    {
        QWidget lonely;
        showNotifier(&lonely, u"nowhere"_s);
        // The fixture's manager is alive all the while; its empty list shows that a message from
        // an unrelated widget does not end up there.
        EXPECT_TRUE(manager->queue().visible().isEmpty());
    }
}
