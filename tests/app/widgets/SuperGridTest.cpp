/*
 * Checks a reorderable tile grid, from its two free layout functions up to presses, moves and
 * releases sent to a live widget. The fixture counts the change callback and feeds a drag to the
 * frame of the pressed tile. Hover delays run on a fake clock that tests advance by hand, while
 * the settle after a drop is waited for through the event-driven wait helper. A drag goes press,
 * small move, hover, clock advance, release, wait.
 */
#include "AppWidgetTest.h"

#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include "FakeClock.h"
#include "Wait.h"
#include "common/Debouncer.h"
#include "widgets/SuperGrid.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // The entry is taken out first and put back at its final index. Moving 0 to 2 in 0,1,2,3
    // leaves 1,2,3 and then gives 1,2,0,3.
    TEST(SuperGridOrderTest, movingAnEntryShiftsTheOnesBetween)
    {
        struct Case
        {
            int from;
            int to;
            QList<int> expected;
        };
        for (const Case &c : { Case { 0, 2, { 1, 2, 0, 3 } }, Case { 3, 1, { 0, 3, 1, 2 } },
                 Case { 1, 1, { 0, 1, 2, 3 } }, Case { 0, 3, { 1, 2, 3, 0 } }, Case { 2, 0, { 2, 0, 1, 3 } } }) {
            QList<int> order { 0, 1, 2, 3 };
            superGridMove(order, c.from, c.to);
            EXPECT_EQ(order, c.expected) << c.from << " → " << c.to;
        }
    }

    // Sizes are indexed by tile, but expected offsets follow the places in the order: in the
    // reordered case the first offset belongs to tile 2.
    struct ReflowCase
    {
        const char *name;
        QList<QSizeF> sizes;
        // May name fewer tiles than there are sizes; a tile left out gets no offset and takes no
        // room.
        QList<int> order;
        double width;
        QList<QPointF> expected;
    };

    class SuperGridReflowTest : public ::testing::TestWithParam<ReflowCase>
    {
    };

    // A tile goes where its top can be highest, and leftmost among equals. With a tile 200 high on
    // the left and one 100 high beside it, the right column ends first, so the third tile lands at
    // (112, 112).
    TEST_P(SuperGridReflowTest, packsTilesLeftmostLowestFirst)
    {
        const ReflowCase &c = GetParam();
        EXPECT_EQ(superGridReflow(c.sizes, c.order, QSizeF(c.width, 1000), 12, 12), c.expected);
    }

    // Two tiles and a gap need 212 pixels. At 211.5 the second overshoots by 0.5 and stays in the
    // row; at 210.9 it overshoots by 1.1 and wraps. The names become test names, so they must be
    // unique.
    INSTANTIATE_TEST_SUITE_P(Cases, SuperGridReflowTest,
        ::testing::Values(ReflowCase { "twoColumns", { { 100, 100 }, { 100, 100 }, { 100, 100 } }, { 0, 1, 2 }, 212,
                              { { 0, 0 }, { 112, 0 }, { 0, 112 } } },
            ReflowCase { "reordered", { { 100, 100 }, { 100, 100 }, { 100, 100 } }, { 2, 0, 1 }, 212,
                { { 0, 0 }, { 112, 0 }, { 0, 112 } } },
            ReflowCase { "tallFirst", { { 100, 200 }, { 100, 100 }, { 100, 100 } }, { 0, 1, 2 }, 212,
                { { 0, 0 }, { 112, 0 }, { 112, 112 } } },
            // Half a pixel short still fits: the tolerance is one pixel.
            ReflowCase { "withinTolerance", { { 100, 100 }, { 100, 100 } }, { 0, 1 }, 211.5, { { 0, 0 }, { 112, 0 } } },
            ReflowCase { "beyondTolerance", { { 100, 100 }, { 100, 100 } }, { 0, 1 }, 210.9, { { 0, 0 }, { 0, 112 } } },
            ReflowCase { "wideTile", { { 100, 100 }, { 212, 100 }, { 100, 100 } }, { 0, 1, 2 }, 212,
                // The skyline does not fill the hole beside the first tile.
                { { 0, 0 }, { 0, 112 }, { 0, 224 } } },
            ReflowCase { "deletedItemSkipped", { { 100, 100 }, { 100, 100 }, { 100, 100 } }, { 0, 2 }, 212,
                { { 0, 0 }, { 112, 0 } } }),
        [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

    class SuperGridTest : public AppWidgetTest
    {
    protected:
        // Tile names start at 1 and indexes at 0, so index 0 is tile1. Without the overhang 400
        // pixels remain; four columns with three gaps of 8 are (400 - 24) / 4 = 94 wide.
        SuperGrid *make(int count, int columns = 4)
        {
            QList<SuperGridTile> tiles;
            for (int i = 0; i < count; ++i) {
                auto *label = new QLabel(QString::number(i + 1));
                label->setObjectName(u"tile%1"_s.arg(i + 1));
                widgets.append(label);
                tiles.append({ label, 1, 1 });
            }
            // The window owns the grid. The callback already runs during creation, so a new grid
            // leaves changes at 1 and tests count on from there.
            grid = new SuperGrid(
                tiles, columns, 8, 8, [this] { ++changes; }, debouncer, window.get());
            grid->setGeometry(10, 10, 4 * 100 + SuperGrid::overhang, 400);
            grid->show();
            return grid;
        }

        QStringList names(const QList<SuperGridTile> &tiles) const
        {
            QStringList result;
            for (const SuperGridTile &tile : tiles)
                result.append(tile.widget ? tile.widget->objectName() : u"gone"_s);
            return result;
        }

        // The overhang is added because tile rectangles leave out that strip above the first row.
        // The rectangle is read at call time, so after a reorder the same index gives the tile's
        // new place.
        QPointF tileCentre(int index) const
        {
            return grid->mapToGlobal(grid->tileRect(index).center() + QPointF(0, SuperGrid::overhang));
        }

        // Goes straight to the target without hit testing, so a dragged frame keeps getting moves
        // while the position is over other tiles. The buttons are the state after the event, hence
        // none for a release.
        void send(QWidget *target, QEvent::Type type, const QPointF &global, Qt::MouseButtons buttons)
        {
            QMouseEvent event(type, target->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        }

        /// Presses tile `index` and moves it one pixel: the drag has started.
        SuperGridTileFrame *grab(int index)
        {
            SuperGridTileFrame *frame = grid->frame(index);
            send(frame, QEvent::MouseButtonPress, tileCentre(index), Qt::LeftButton);
            send(frame, QEvent::MouseMove, tileCentre(index) + QPointF(1, 0), Qt::LeftButton);
            return frame;
        }

        // A failed assertion here leaves this helper but not the calling test, whose later checks
        // still run.
        void waitSettled()
        {
            ASSERT_TRUE(TestWait::until([this] { return !grid->isTransforming(); }));
        }

        FakeClock clock;
        // Declared after the clock it takes, so it is destroyed first.
        Debouncer debouncer { clock };
        SuperGrid *grid = nullptr;
        QList<QWidget *> widgets;
        int changes = 0;
    };

    TEST_F(SuperGridTest, creationReportsOnceAndKeepsTheGivenOrder)
    {
        make(4);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(grid->length(), 4);
        EXPECT_EQ(grid->crossCount(), 4);
        EXPECT_EQ(names(grid->orderedItems()), (QStringList { u"tile1"_s, u"tile2"_s, u"tile3"_s, u"tile4"_s }));
        EXPECT_EQ(grid->frame(0)->mode(), SuperGridTileFrame::Mode::idle);
        EXPECT_TRUE(grid->frame(0)->deleteButton()->isVisibleTo(grid));
    }

    TEST_F(SuperGridTest, firstTileHeldOverTheThirdEndsSecondThirdFirstFourth)
    {
        make(4);
        SuperGridTileFrame *frame = grab(0);
        EXPECT_EQ(grid->dragIndex(), 0);
        EXPECT_EQ(frame->mode(), SuperGridTileFrame::Mode::draggedAway);
        send(frame, QEvent::MouseMove, tileCentre(2), Qt::LeftButton);
        // Entering a tile is not enough: the target stays at the start slot until the hover has
        // lasted 300 ms.
        EXPECT_EQ(grid->targetPosition(), 0);
        clock.advance(300ms);
        EXPECT_EQ(grid->targetPosition(), 2);
        // Order entries are tile indexes, while measured offsets are indexed by slot. That is why
        // tile 1 is compared with offset 0 below.
        EXPECT_EQ(grid->orderList(), (QList<int> { 1, 2, 0, 3 }));
        // The others slid over; the dragged tile lands in the third slot.
        EXPECT_EQ(grid->tileRect(1).topLeft(), grid->measuredOffsets()[0]);
        EXPECT_EQ(grid->destinationOffset(), grid->measuredOffsets()[2]);
        send(frame, QEvent::MouseButtonRelease, tileCentre(2), Qt::NoButton);
        EXPECT_TRUE(grid->isTransforming());
        // The new order is readable as soon as the button is up, but the callback waits for the
        // settle, so changes is still 1.
        EXPECT_EQ(names(grid->orderedItems()), (QStringList { u"tile2"_s, u"tile3"_s, u"tile1"_s, u"tile4"_s }));
        EXPECT_EQ(changes, 1);
        waitSettled();
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(names(grid->liveItems()), (QStringList { u"tile2"_s, u"tile3"_s, u"tile1"_s, u"tile4"_s }));
        EXPECT_EQ(grid->dragIndex(), -1);
        EXPECT_EQ(grid->targetPosition(), -1);
    }

    // A drop is reported even when nothing moved: changes goes from 1 to 2 with the order as it
    // was.
    TEST_F(SuperGridTest, dropWithoutHoverCommitsTheSameOrder)
    {
        make(4);
        SuperGridTileFrame *frame = grab(1);
        send(frame, QEvent::MouseButtonRelease, tileCentre(1) + QPointF(1, 0), Qt::NoButton);
        waitSettled();
        EXPECT_EQ(changes, 2);
        EXPECT_EQ(names(grid->liveItems()), (QStringList { u"tile1"_s, u"tile2"_s, u"tile3"_s, u"tile4"_s }));
    }

    // Entering another tile restarts the delay. Tile 3 gets 299 ms and tile 1 another 299, so 598
    // ms pass without a move; one more brings tile 1 to 300.
    TEST_F(SuperGridTest, hoverShorterThan300MillisecondsIsReplacedByTheNextTile)
    {
        make(4);
        SuperGridTileFrame *frame = grab(0);
        send(frame, QEvent::MouseMove, tileCentre(3), Qt::LeftButton);
        clock.advance(299ms);
        EXPECT_EQ(grid->targetPosition(), 0);
        send(frame, QEvent::MouseMove, tileCentre(1), Qt::LeftButton);
        clock.advance(299ms);
        EXPECT_EQ(grid->targetPosition(), 0);
        clock.advance(1ms);
        EXPECT_EQ(grid->orderList(), (QList<int> { 1, 0, 2, 3 }));
        send(frame, QEvent::MouseButtonRelease, tileCentre(1), Qt::NoButton);
        waitSettled();
        EXPECT_EQ(names(grid->liveItems()), (QStringList { u"tile2"_s, u"tile1"_s, u"tile3"_s, u"tile4"_s }));
    }

    TEST_F(SuperGridTest, dropCancelsThePendingHover)
    {
        make(4);
        SuperGridTileFrame *frame = grab(0);
        send(frame, QEvent::MouseMove, tileCentre(3), Qt::LeftButton);
        send(frame, QEvent::MouseButtonRelease, tileCentre(3), Qt::NoButton);
        // Far longer than the hover delay: a request left over from before the release would fire
        // now and move tile1 to the end.
        clock.advance(1s);
        waitSettled();
        EXPECT_EQ(names(grid->liveItems()), (QStringList { u"tile1"_s, u"tile2"_s, u"tile3"_s, u"tile4"_s }));
    }

    TEST_F(SuperGridTest, hoveringBackTowardsTheStartRestoresTheOrder)
    {
        make(4);
        SuperGridTileFrame *frame = grab(3);
        send(frame, QEvent::MouseMove, tileCentre(0), Qt::LeftButton);
        clock.advance(300ms);
        EXPECT_EQ(grid->orderList(), (QList<int> { 3, 0, 1, 2 }));
        // Tile 2 now stands in the last slot; entering it moves the dragged tile back there.
        send(frame, QEvent::MouseMove, tileCentre(2), Qt::LeftButton);
        clock.advance(300ms);
        EXPECT_EQ(grid->orderList(), (QList<int> { 0, 1, 2, 3 }));
        send(frame, QEvent::MouseButtonRelease, tileCentre(2), Qt::NoButton);
        waitSettled();
        EXPECT_EQ(names(grid->liveItems()), (QStringList { u"tile1"_s, u"tile2"_s, u"tile3"_s, u"tile4"_s }));
    }

    TEST_F(SuperGridTest, deletingTheLastTileLeavesAnEmptyGrid)
    {
        make(1);
        // Watches the label itself, because the length can reach 0 before the widget is destroyed.
        // Hence the second wait at the end.
        QPointer<QWidget> tile = widgets[0];
        grid->frame(0)->startDelete();
        ASSERT_TRUE(TestWait::until([this] { return grid->length() == 0; }));
        EXPECT_EQ(changes, 2);
        EXPECT_TRUE(grid->orderedItems().isEmpty());
        EXPECT_TRUE(TestWait::until([&tile] { return tile.isNull(); }));
    }

    TEST_F(SuperGridTest, deletingATileClosesTheGap)
    {
        make(3);
        grid->frame(1)->startDelete();
        ASSERT_TRUE(TestWait::until([this] { return grid->length() == 2; }));
        EXPECT_EQ(names(grid->orderedItems()), (QStringList { u"tile1"_s, u"tile3"_s }));
        // Index 1 now means tile3, which has moved up a slot: one column of 94 plus the gap of 8
        // gives 102.
        EXPECT_EQ(grid->tileRect(1).topLeft(), QPointF(102, 0));
    }

    TEST_F(SuperGridTest, transformCompleterBeforeAnyDropCompletesOnTheNextTurn)
    {
        make(2);
        bool done = false;
        // Declared after the flag, so it is destroyed first and no late continuation can write to
        // a dead variable.
        QObject context;
        grid->isTransformCompleter().then(&context, [&done](bool value) { done = value; });
        // The continuation is queued to the context object rather than run inside then, even with
        // nothing to wait for.
        EXPECT_FALSE(done);
        EXPECT_TRUE(TestWait::until([&done] { return done; }));
    }

    TEST_F(SuperGridTest, transformCompleterDuringASettleWaitsForTheSpring)
    {
        // Full-length motion keeps the settle running while the completer is checked; one that
        // ended at once would break the check that done is false.
        material::Motion::setDurationScale(1.0);
        make(3);
        SuperGridTileFrame *frame = grab(0);
        send(frame, QEvent::MouseButtonRelease, tileCentre(0) + QPointF(40, 30), Qt::NoButton);
        ASSERT_TRUE(grid->isTransforming());
        EXPECT_EQ(grid->frame(0)->mode(), SuperGridTileFrame::Mode::empty);
        EXPECT_EQ(grid->frame(1)->mode(), SuperGridTileFrame::Mode::bare);
        bool done = false;
        QObject context;
        grid->isTransformCompleter().then(&context, [&done](bool value) { done = value; });
        // One turn of the event loop is enough to deliver a completer that has already finished,
        // so done staying false ties this one to the settle.
        QCoreApplication::processEvents();
        EXPECT_FALSE(done);
        EXPECT_TRUE(TestWait::until([&done] { return done; }));
        EXPECT_FALSE(grid->isTransforming());
        EXPECT_EQ(changes, 2);
    }

    TEST_F(SuperGridTest, onlyVerticalMovementNearAnEdgeScrollsTheEnclosingView)
    {
        auto *scroll = new QScrollArea(window.get());
        scroll->setGeometry(0, 0, 460, 150);
        scroll->show();
        make(12);
        // The grid needs its full height before it goes into the scroll area, or the bar would
        // have no range to scroll.
        grid->setFixedSize(4 * 100 + SuperGrid::overhang, grid->heightForWidth(4 * 100 + SuperGrid::overhang));
        scroll->setWidget(grid);
        QScrollBar *bar = scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        SuperGridTileFrame *frame = grab(0);
        // A move of 300 pixels sideways at the same height must leave the bar at 0; the next one
        // adds 60 pixels downwards and must scroll.
        send(frame, QEvent::MouseMove, tileCentre(0) + QPointF(300, 0), Qt::LeftButton);
        EXPECT_EQ(bar->value(), 0);
        send(frame, QEvent::MouseMove, tileCentre(0) + QPointF(300, 60), Qt::LeftButton);
        EXPECT_GT(bar->value(), 0);
        send(frame, QEvent::MouseButtonRelease, tileCentre(0) + QPointF(300, 60), Qt::NoButton);
        waitSettled();
    }
}
