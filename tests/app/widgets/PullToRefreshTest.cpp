/*
 * Drives a PullToRefresh over a scroll area with synthetic mouse and wheel events and checks when
 * a refresh starts, how often it starts and what the indicator shows. The fixture builds a
 * clickable card above a list of rows, and the refresh handler is a coroutine that counts itself
 * and then waits on a Completer held by the fixture. A refresh therefore stays under way until the
 * test calls endRefresh(), and its end is seen only once the event loop has run. build() must come
 * first in a test, since it fills the pointers the other helpers use.
 */
#include "AppWidgetTest.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <memory>

#include "Wait.h"
#include "async/Completer.h"
#include "controls/Card.h"
#include "widgets/PullToRefresh.h"
#include "widgets/ScrollColumn.h"

using namespace Qt::StringLiterals;

namespace
{
    /// A list of `rows` rows of 60 px under a clickable card, with a pull
    /// whose refreshes end when the test says so.
    class PullToRefreshTest : public AppWidgetTest
    {
    protected:
        void build(int rows)
        {
            auto *layout = new QVBoxLayout(window.get());
            layout->setContentsMargins(0, 0, 0, 0);
            const ScrollColumn list = scrollColumn(QMargins(16, 16, 16, 16), 8);
            scroll = list.scroll;
            card = new material::Card(material::CardVariant::filled, list.content);
            card->setClickable(true);
            card->setFixedHeight(160);
            QObject::connect(card, &material::Card::clicked, card, [this] { ++clicks; });
            list.column->addWidget(card);
            for (int i = 0; i < rows; ++i) {
                auto *row = new QLabel(u"row %1"_s.arg(i), list.content);
                row->setFixedHeight(60);
                list.column->addWidget(row);
            }
            layout->addWidget(scroll);
            // The count goes up before the coroutine suspends, so it counts refreshes started, not
            // finished. The Completer is copied into the coroutine because endRefresh() swaps the
            // shared one while this is still waiting.
            pull = new PullToRefresh(scroll, [this]() -> QCoro::Task<> {
                ++refreshes;
                Completer<> ending = *end;
                co_await ending;
            });
            // ASSERT_TRUE compiles only in a function returning void, so build() hands over its
            // results through the fixture's fields.
            ASSERT_TRUE(TestWait::until([this] { return scroll->isVisible(); }));
        }

        /// Ends the refresh under way; later ones wait again.
        void endRefresh()
        {
            // Complete first, replace second: the other way round the fresh Completer would be
            // completed and the running refresh would wait on.
            end->complete();
            end = std::make_shared<Completer<>>();
        }

        void send(QWidget *to, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
        {
            // A move names no button as its cause; the one held down travels in `buttons` instead.
            // `at` is local to the target widget, and the global position is worked out from it on
            // every send.
            QMouseEvent event(type, QPointF(at), QPointF(to->mapToGlobal(at)),
                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(to, &event);
        }

        /// A press on `on`, a drag by `dy` in steps, and the release.
        void drag(QWidget *on, int dy)
        {
            // Starts 10 px below the top edge, in the middle. A `dy` of 130 gives moves at offsets
            // 32, 65, 97 and 130, with integer division dropping the fractions.
            const QPoint from(on->width() / 2, 10);
            send(on, QEvent::MouseButtonPress, from, Qt::LeftButton);
            for (int step = 1; step <= 4; ++step)
                send(on, QEvent::MouseMove, from + QPoint(0, dy * step / 4), Qt::LeftButton);
            send(on, QEvent::MouseButtonRelease, from + QPoint(0, dy), Qt::NoButton);
        }

        void wheel(int notches, Qt::ScrollPhase phase = Qt::NoScrollPhase)
        {
            // One notch is an angle delta of 120, positive for up, towards the top of the list.
            // The pixel delta stays empty, as with a plain mouse wheel.
            const QPointF at(50, 50);
            QWheelEvent event(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                Qt::NoModifier, phase, false);
            QApplication::sendEvent(scroll->viewport(), &event);
        }

        QScrollArea *scroll = nullptr;
        material::Card *card = nullptr;
        PullToRefresh *pull = nullptr;
        int refreshes = 0;
        int clicks = 0;
        std::shared_ptr<Completer<>> end = std::make_shared<Completer<>>();
    };

    TEST_F(PullToRefreshTest, aDragDownBeyondTheThresholdRefreshesOnceAndShowsTheRingUntilItEnds)
    {
        build(30);
        EXPECT_EQ(PullToRefresh::of(scroll), pull);
        // The spy is set up before the drag so that it also catches a refresh that ends early.
        QSignalSpy finished(pull, &PullToRefresh::refreshFinished);
        // Started on the card: the card is not clicked by the pull.
        drag(card, 130);
        EXPECT_EQ(refreshes, 1);
        EXPECT_EQ(clicks, 0);
        EXPECT_TRUE(pull->isRefreshing());
        EXPECT_TRUE(pull->indicator()->isVisible());
        // Pulling again while it runs starts nothing more.
        drag(scroll->widget(), 130);
        EXPECT_EQ(refreshes, 1);
        endRefresh();
        EXPECT_TRUE(TestWait::until([&] { return finished.size() == 1; }));
        EXPECT_FALSE(pull->isRefreshing());
        EXPECT_FALSE(pull->indicator()->isVisible());
        // A plain click on the card still clicks it.
        const QPoint middle(card->width() / 2, card->height() / 2);
        // Press and release at the same point with no move between them, so there is nothing to
        // take for a pull.
        send(card, QEvent::MouseButtonPress, middle, Qt::LeftButton);
        send(card, QEvent::MouseButtonRelease, middle, Qt::NoButton);
        EXPECT_EQ(clicks, 1);
    }

    TEST_F(PullToRefreshTest, onlyADownwardDragFromTheTopBeyondTheThresholdCounts)
    {
        build(30);
        struct Case
        {
            const char *what;
            int scrolledTo;
            int dy;
        };
        // The 200 px of the last case are more than the 130 px that refresh in the test above, so
        // only the scroll position can hold it back.
        const Case cases[] = {
            { "short of the threshold", 0, int(PullToRefresh::threshold / 2) },
            { "upwards", 0, -200 },
            { "away from the top", 120, 200 },
        };
        for (const Case &c : cases) {
            scroll->verticalScrollBar()->setValue(c.scrolledTo);
            drag(scroll->widget(), c.dy);
            EXPECT_EQ(refreshes, 0) << c.what;
            EXPECT_FALSE(pull->indicator()->isVisible()) << c.what;
            EXPECT_EQ(pull->pulled(), 0) << c.what;
        }
    }

    TEST_F(PullToRefreshTest, wheelingPastTheTopRefreshesButScrollingTowardsItDoesNot)
    {
        build(30);
        // One single step below the top, so that one notch uses itself up on scrolling and lands
        // exactly on 0.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->singleStep());
        // Up towards the top and no further: the list scrolls, nothing more.
        wheel(1);
        EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
        EXPECT_EQ(refreshes, 0);
        // The glide after a touchpad flick does not pull.
        for (int i = 0; i < 5; ++i)
            wheel(1, Qt::ScrollMomentum);
        EXPECT_EQ(refreshes, 0);
        EXPECT_EQ(pull->pulled(), 0);
        // Down again takes back what was pulled.
        wheel(1);
        EXPECT_GT(pull->pulled(), 0);
        EXPECT_TRUE(pull->indicator()->isVisible());
        wheel(-1);
        EXPECT_EQ(pull->pulled(), 0);
        EXPECT_FALSE(pull->indicator()->isVisible());
        scroll->verticalScrollBar()->setValue(0);
        // Past the top by the threshold: one refresh.
        const int notches = int(std::ceil(PullToRefresh::threshold / PullToRefresh::wheelNotch));
        for (int i = 0; i < notches; ++i)
            wheel(1);
        EXPECT_EQ(refreshes, 1);
        EXPECT_TRUE(pull->isRefreshing());
        // Further notches while the refresh runs must not queue another one.
        wheel(3);
        EXPECT_EQ(refreshes, 1);
        endRefresh();
        EXPECT_TRUE(TestWait::until([&] { return !pull->isRefreshing(); }));
    }

    TEST_F(PullToRefreshTest, aShortListPullsAtOnceAndAPauseBetweenNotchesStartsAgain)
    {
        build(2);
        // Guards the premise: the card and two rows fit the window, so there is no scroll range
        // and the list is at its top from the start.
        ASSERT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        wheel(1);
        EXPECT_GT(pull->pulled(), 0);
        // No event is sent here; the pull has to drop to 0 by itself while the event loop runs.
        EXPECT_TRUE(TestWait::until([&] { return pull->pulled() == 0; }));
        EXPECT_FALSE(pull->indicator()->isVisible());
        EXPECT_EQ(refreshes, 0);
        drag(scroll->widget(), 140);
        EXPECT_EQ(refreshes, 1);
        // Lets the waiting coroutine finish instead of leaving it suspended at the end of the
        // test.
        endRefresh();
    }
}
