/*
 * Tests the notifier that shows short messages in a bar at the bottom of a window. Messages pass
 * through a queue: the first is shown at once, later ones wait until the current one times out, is
 * dismissed or has its action pressed. The tests follow that path through signals, the current
 * text and the bar widget, and also check its stacking above overlays and its placement after a
 * resize. Timing is real, so each test picks durations that either expire quickly or can't expire
 * during the test.
 */
#include "WidgetTestSupport.h"

#include "overlays/BottomSheet.h"
#include "overlays/Dialog.h"
#include "overlays/Notifier.h"
#include "overlays/Snackbar.h"

#include "Wait.h"

#include <QAbstractButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace material;
using namespace std::chrono_literals;

namespace
{
    class NotifierTest : public WidgetTestSupport::WindowTest
    {
    protected:
        void SetUp() override
        {
            // Must come first: the notifier is looked up from the window the base fixture
            // provides.
            WindowTest::SetUp();
            notifier = Notifier::of(window.get());
            // Short enough for a queue to drain quickly. Tests that need a message to stay raise
            // it to an hour.
            notifier->setDefaultDuration(60ms);
        }

        Notifier *notifier = nullptr;
    };

    /// Whether the window shows `widget` at its centre, nothing drawn over it.
    bool notifierDrawnOnTop(QWidget *window, QWidget *widget)
    {
        // The centre is taken from the widget's geometry, which is relative to its parent, so this
        // works for direct children of the window. childAt returns the innermost child at that
        // point, hence a label inside the bar counts as the bar too.
        QWidget *there = window->childAt(widget->geometry().center());
        return there && (there == widget || widget->isAncestorOf(there));
    }

    TEST_F(NotifierTest, messagesAreDrawnAboveDialogsAndSheets)
    {
        // The message has to outlast the opening of another dialog further down.
        notifier->setDefaultDuration(1h);
        auto *dialog = new Dialog(window.get());
        dialog->setText(u"a question"_s);
        dialog->open(window.get());
        auto *sheet = new BottomSheet(window.get());
        sheet->setContent(new QWidget);
        sheet->open(window.get());
        ASSERT_TRUE(TestWait::until([&] { return sheet->isVisible(); }));

        notifier->show(u"shown over the open sheet"_s);
        EXPECT_TRUE(notifierDrawnOnTop(window.get(), notifier->snackbar()));

        // One that opens while the message shows goes under it too.
        auto *later = new Dialog(window.get());
        later->setText(u"a later question"_s);
        later->open(window.get());
        ASSERT_TRUE(TestWait::until([&] { return later->isVisible(); }));
        EXPECT_TRUE(notifierDrawnOnTop(window.get(), notifier->snackbar()));
    }

    TEST_F(NotifierTest, showsMessagesOneAtATimeInOrder)
    {
        QSignalSpy shown(notifier, &Notifier::messageShown);
        QSignalSpy hidden(notifier, &Notifier::messageHidden);
        notifier->show(u"first"_s);
        notifier->show(u"second"_s);
        notifier->show(u"third"_s);
        EXPECT_TRUE(notifier->isShowing());
        EXPECT_EQ(notifier->currentText(), u"first"_s);
        // The message on show isn't counted, so three calls leave two waiting.
        EXPECT_EQ(notifier->queuedCount(), 2);
        EXPECT_TRUE(notifier->snackbar()->isVisible());

        // Waiting for the third hide means the whole queue has run through, so the counts and the
        // order can be read without a race.
        ASSERT_TRUE(TestWait::until([&] { return hidden.count() == 3; }));
        ASSERT_EQ(shown.count(), 3);
        EXPECT_EQ(shown.at(0).at(0).toString(), u"first"_s);
        EXPECT_EQ(shown.at(1).at(0).toString(), u"second"_s);
        EXPECT_EQ(shown.at(2).at(0).toString(), u"third"_s);
        EXPECT_FALSE(notifier->isShowing());
        EXPECT_FALSE(notifier->snackbar()->isVisible());
    }

    TEST_F(NotifierTest, dismissingAdvancesAndOwnDurationsApply)
    {
        notifier->setDefaultDuration(1h);
        notifier->show(u"sticky"_s);
        // Its own 30 ms must win over the default of an hour, or the second wait below would time
        // out.
        notifier->show(Notification { u"brief"_s, {}, {}, 30ms });
        notifier->dismissCurrent();
        ASSERT_TRUE(TestWait::until([&] { return notifier->currentText() == u"brief"_s; }));
        ASSERT_TRUE(TestWait::until([&] { return !notifier->isShowing(); }));

        notifier->show(u"a"_s);
        notifier->show(u"b"_s);
        // Drops the waiting message along with the current one; otherwise "b" would come up next
        // and stay for an hour.
        notifier->clear();
        ASSERT_TRUE(TestWait::until([&] { return !notifier->isShowing(); }));
        EXPECT_EQ(notifier->queuedCount(), 0);
    }

    TEST_F(NotifierTest, actionRunsOnceAndClosesTheMessage)
    {
        // A real fade is needed here, because the second click has to land while the bar is still
        // closing.
        Motion::setDurationScale(1.0);
        notifier->setDefaultDuration(1h);
        int undone = 0;
        // Without a duration of its own the message takes the default hour, so the click is what
        // closes it.
        notifier->show(Notification { u"Profile deleted"_s, u"Undo"_s, [&] { ++undone; }, std::nullopt });
        notifier->show(u"next"_s);
        auto *action = notifier->snackbar()->findChild<QAbstractButton *>(u"snackbarActionButton"_s);
        ASSERT_TRUE(action);
        EXPECT_TRUE(action->isVisible());
        // Clicks once the bar is fully shown, so the first press isn't lost to the entrance.
        ASSERT_TRUE(TestWait::until([&] { return notifier->snackbar()->progress() >= 1.0; }));
        QTest::mouseClick(action, Qt::LeftButton);
        // A second press while the bar fades out does nothing more.
        QTest::mouseClick(action, Qt::LeftButton);
        EXPECT_EQ(undone, 1);
        ASSERT_TRUE(TestWait::until([&] { return notifier->currentText() == u"next"_s; }));
        // The bar's button is looked up once and is still examined for the next message, which has
        // no action and must hide it.
        EXPECT_FALSE(action->isVisible()) << "a message without action shows no button";
    }

    TEST_F(NotifierTest, barStaysCentredAboveTheBottomEdge)
    {
        notifier->setDefaultDuration(1h);
        notifier->show(u"Connected"_s);
        const auto check = [&] {
            const QRect bar = notifier->snackbar()->geometry();
            EXPECT_TRUE(window->rect().contains(bar));
            // One pixel of slack, since the centre of a QRect is rounded to whole pixels.
            EXPECT_NEAR(bar.center().x(), window->rect().center().x(), 1);
            EXPECT_LE(bar.width(), 600 + 16);
        };
        check();
        // Narrower than the widest bar allowed, so the bar has to fit the window as well as move
        // with it.
        window->resize(360, 300);
        ASSERT_TRUE(TestWait::until([&] { return window->width() == 360; }));
        check();
        notifier->setBottomOffset(80);
        // In the window of height 300 the bar must now end at 220 or higher, and right after the
        // call.
        EXPECT_LE(notifier->snackbar()->geometry().bottom(), window->height() - 80);
        // Asking again for the same window gives the same notifier, so separate callers share one
        // queue.
        EXPECT_EQ(Notifier::of(window.get()), notifier);
    }
}
