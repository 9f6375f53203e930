/*
 * Pins the geometry of two layouts: a grid that drops each tile into the lowest run of columns
 * wide enough for it, and a wrap layout that breaks items into runs. The placement tests call
 * placeGridTiles and gridOrigin with given heights and need no widgets; the widget tests repeat
 * that arithmetic with real Grid items and add relayout, hidden pages and overflow. The wrap tests
 * first ask for the height at a width, then set a geometry of that size and compare where the
 * items went.
 */
#include "AppWidgetTest.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Wait.h"
#include "widgets/Grid.h"
#include "widgets/WrapLayout.h"

using namespace Qt::StringLiterals;

namespace
{
    // Takes each tile's height from a list by index instead of measuring content, and ignores the
    // tile width it is given. QList::value gives 0 past the end, so tiles sized in cell units can
    // go with an empty list.
    GridPlacement placeFixed(double width, int columns, double mainSpacing, double crossSpacing,
        const QList<GridTileSpec> &tiles, const QList<double> &heights)
    {
        return placeGridTiles(width, columns, mainSpacing, crossSpacing, tiles,
            [&heights](qsizetype index, double) { return heights.value(index); });
    }

    TEST(GridPlacementTest, bricksDropIntoTheWallAsInTheWorkedExample)
    {
        const auto placement
            = placeFixed(400, 4, 0, 0, { { 2, {} }, { 1, {} }, { 1, {} }, { 2, {} } }, { 50, 80, 30, 10 });
        ASSERT_EQ(placement.tiles.size(), 4);
        EXPECT_EQ(placement.tiles[0], QRectF(0, 0, 200, 50));
        EXPECT_EQ(placement.tiles[1], QRectF(200, 0, 100, 80));
        EXPECT_EQ(placement.tiles[2], QRectF(300, 0, 100, 30));
        // Column 3 is lower, but two adjacent columns are only free at 50.
        EXPECT_EQ(placement.tiles[3], QRectF(0, 50, 200, 10));
        // The columns end at 60, 60, 80 and 30, and the tallest one gives the requested height,
        // not the tile placed last.
        EXPECT_EQ(placement.requested, QSizeF(400, 80));
    }

    TEST(GridPlacementTest, spacingCellUnitsAndClampedSpans)
    {
        // A span above the column count takes every column from column 0.
        auto wide = placeFixed(300, 2, 0, 0, { { 1, {} }, { 5, {} } }, { 40, 20 });
        // The first tile leaves column 0 at 40 and column 1 at 0. A tile across both has to start
        // below the lower edge of the two, hence y 40.
        EXPECT_EQ(wide.tiles[1], QRectF(0, 40, 300, 20));
        // Cell units are square: 2 units in a 2-column grid 300 wide is 300 high.
        auto tall = placeFixed(300, 2, 0, 0, { { 1, 2 } }, {});
        EXPECT_EQ(tall.tiles[0], QRectF(0, 0, 150, 300));
        // With spacing: stride (W + cross) / n, tile w = span·S − cross, h = units·S − main.
        auto spaced = placeFixed(290, 3, 10, 10, { { 1, 1 }, { 2, 1 }, { 3, {} } }, { 0, 0, 25 });
        // Here S = (290 + 10) / 3 = 100, so one column is 90 wide and two are 190. The third tile
        // starts at 100, one spacing below the bottoms at 90, and the total is 100 + 25 = 125 with
        // no spacing after the last tile.
        EXPECT_EQ(spaced.tiles[0], QRectF(0, 0, 90, 90));
        EXPECT_EQ(spaced.tiles[1], QRectF(100, 0, 190, 90));
        EXPECT_EQ(spaced.tiles[2], QRectF(0, 100, 290, 25));
        EXPECT_EQ(spaced.requested, QSizeF(290, 125));
    }

    TEST(GridPlacementTest, heightsWithinAPixelCountAsEqual)
    {
        // 0.5 apart: equal, so the left column wins.
        EXPECT_EQ(gridOrigin({ 0.5, 0.0 }, 1), (GridOrigin { 0, 0.5 }));
        // Exactly one pixel lower (plus a hair) wins.
        EXPECT_EQ(gridOrigin({ 1.0000000002, 0.0 }, 1), (GridOrigin { 1, 0.0 }));
        // A difference of exactly one pixel still counts as equal, so the left column keeps the
        // tile and its own level of 1.0 becomes the origin.
        EXPECT_EQ(gridOrigin({ 1.0, 0.0 }, 1), (GridOrigin { 0, 1.0 }));
        // A run needs every column at most the level (within the tolerance).
        EXPECT_EQ(gridOrigin({ 10, 0, 0.9, 5 }, 2), (GridOrigin { 1, 0 }));
        // Every adjacent pair contains a column at 10, so no run is free earlier and the leftmost
        // pair wins. A span over all columns, as in the next line, starts at the highest of them,
        // 7.
        EXPECT_EQ(gridOrigin({ 0, 10, 0, 10 }, 2), (GridOrigin { 0, 10 }));
        EXPECT_EQ(gridOrigin({ 3, 7, 2 }, 3), (GridOrigin { 0, 7 }));
    }

    TEST(GridPlacementTest, anEmptyGridRequestsMinusTheSpacing)
    {
        const auto placement = placeFixed(300, 3, 12, 8, {}, {});
        EXPECT_TRUE(placement.tiles.isEmpty());
        // With no tiles the one main-axis spacing taken off the total is all that is left, so the
        // height is negative. Grid::heightForWidth gives 0 for such a grid, as a later test shows.
        EXPECT_EQ(placement.requested, QSizeF(300, -12));
    }

    class GridWidgetTest : public AppWidgetTest
    {
    protected:
        // The fixed height keeps the expected rectangles independent of the font. The label has no
        // parent yet, so the caller must hand it to an item or a layout.
        QLabel *fixedLabel(int height)
        {
            auto *label = new QLabel(u"tile"_s);
            label->setFixedHeight(height);
            return label;
        }
    };

    TEST_F(GridWidgetTest, tilesAreLaidOutAtTheGridsWidthAndRelaidOnlyOnChange)
    {
        auto *grid = new Grid(4, 0, 0, window.get());
        grid->setGeometry(0, 0, 400, 300);
        auto *a = new GridItemWidget(fixedLabel(50), 2);
        auto *b = new GridItemWidget(fixedLabel(80), 1);
        auto *c = new GridItemWidget(fixedLabel(30), 1);
        auto *d = new GridItemWidget(fixedLabel(10), 2);
        for (auto *item : { a, b, c, d })
            grid->addItem(item);
        grid->show();
        // Nothing runs the event loop between show() and these checks, so the tiles must have
        // their places by the time show() returns.
        EXPECT_EQ(a->geometry(), QRect(0, 0, 200, 50));
        EXPECT_EQ(b->geometry(), QRect(200, 0, 100, 80));
        EXPECT_EQ(c->geometry(), QRect(300, 0, 100, 30));
        EXPECT_EQ(d->geometry(), QRect(0, 50, 200, 10));
        EXPECT_EQ(grid->heightForWidth(400), 80);
        EXPECT_FALSE(grid->hasOverflow());
        EXPECT_EQ(d->debugText(), u"crossAxisCellCount=2; mainAxisCellCount=null;"_s);

        // Layout work still pending from show() is done first, or it would be counted as a pass
        // caused by the setters below.
        QCoreApplication::processEvents();
        const int passes = grid->layoutPasses();
        // Both setters repeat the values already in force, a spacing of 0 and a span of 2 without
        // a unit count, so the pass counter must stand still.
        grid->setCrossAxisSpacing(0);
        d->setCounts(2, std::nullopt);
        EXPECT_EQ(grid->layoutPasses(), passes);
        grid->setCrossAxisSpacing(10);
        EXPECT_GT(grid->layoutPasses(), passes);
        // The stride is now (400 + 10) / 4 = 102.5, and this tile starts in column 2, so its left
        // edge is 2 · 102.5 = 205.
        EXPECT_EQ(b->geometry().left(), 205);
        const int afterSpacing = grid->layoutPasses();
        d->setCounts(1, 1);
        EXPECT_GT(grid->layoutPasses(), afterSpacing);
    }

    TEST_F(GridWidgetTest, aTileThatGrewWhileHiddenGetsItsHeightWhenShown)
    {
        auto *page = new QWidget(window.get());
        page->setGeometry(0, 0, 400, 300);
        auto *grid = new Grid(2, 0, 0, page);
        grid->setGeometry(0, 0, 400, 300);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(fixedLabel(40));
        auto *late = fixedLabel(60);
        // An explicitly hidden widget takes no room in a box layout, so the tile is 40 high at
        // first and 40 + 60 = 100 once this label is shown.
        late->hide();
        column->addWidget(late);
        grid->addItem(new GridItemWidget(content, 1));
        grid->addItem(new GridItemWidget(fixedLabel(30), 1));
        window->show();
        ASSERT_TRUE(TestWait::until([&] { return grid->items().first()->height() == 40; }));

        // The page is hidden while the tile grows (as a page behind another
        // whose content changes a frame later).
        page->hide();
        // The label is no longer hidden by itself but stays invisible with its page. Running the
        // events now uses up the layout requests while the grid is off screen, so the new height
        // has to be picked up when the page returns.
        late->show();
        QCoreApplication::processEvents();
        page->show();
        ASSERT_TRUE(TestWait::until([&] { return grid->items().first()->height() == 100; }))
            << "the tile is " << grid->items().first()->height() << " high";
        EXPECT_EQ(grid->items().first()->geometry(), QRect(0, 0, 200, 100));
        EXPECT_EQ(grid->items().last()->geometry(), QRect(200, 0, 200, 30));
    }

    TEST_F(GridWidgetTest, tilesTallerThanTheGridOverflowAndAreClipped)
    {
        auto *grid = new Grid(2, 0, 0, window.get());
        grid->setGeometry(0, 0, 300, 100);
        grid->addItem(new GridItemWidget(fixedLabel(10), 1, 2));
        // The stride is 300 / 2 = 150, so two units make the tile 300 high. The unit count decides
        // here, not the label's own height of 10, and the grid is only 100 high.
        EXPECT_EQ(grid->items().first()->geometry(), QRect(0, 0, 150, 300));
        EXPECT_TRUE(grid->hasOverflow());
        EXPECT_EQ(grid->requestedSize(), QSizeF(300, 300));

        // This grid has no parent and is never shown, so relayout() is called by hand. The height
        // offered to a parent layout stops at 0, while the requested size keeps the raw -12.
        Grid empty(3, 12, 0);
        empty.resize(300, 0);
        empty.relayout();
        EXPECT_EQ(empty.heightForWidth(300), 0);
        EXPECT_DOUBLE_EQ(empty.requestedSize().height(), -12);
    }

    /// A box that asks for a fixed size and can shrink to a given width.
    class WrapBlock final : public QWidget
    {
    public:
        WrapBlock(QSize hint, int minimumWidth)
            : m_hint(hint)
            , m_minimumWidth(minimumWidth)
        {
        }
        QSize sizeHint() const override { return m_hint; }
        // The height of the hint is also the minimum height, so only the width can give way.
        QSize minimumSizeHint() const override { return { m_minimumWidth, m_hint.height() }; }

    private:
        QSize m_hint;
        int m_minimumWidth;
    };

    // Runs break where the next item does not fit; an item wider than a run
    // takes the run's width when it can shrink that far, else its minimum.
    TEST(WrapLayoutTest, runsBreakAndWideItemsShrinkToTheRun)
    {
        struct Item
        {
            QSize hint;
            int minimumWidth;
            QRect expected;
        };
        struct Case
        {
            const char *name;
            int width;
            QList<Item> items;
            int height;
        };
        // Items are 8 apart and runs 6. Three items of 60 need 3 · 60 + 2 · 8 = 196, which fits
        // into 200 but not into 150; there the third starts a new run at y = 20 + 6 = 26 and the
        // height is 26 + 20 = 46. The item of 300 shrinks to 200 when its minimum is 40, but with
        // a minimum of 250 it sticks out of the run.
        const Case cases[] = {
            { "one run", 200,
                { { { 60, 20 }, 60, { 0, 0, 60, 20 } }, { { 60, 20 }, 60, { 68, 0, 60, 20 } },
                    { { 60, 20 }, 60, { 136, 0, 60, 20 } } },
                20 },
            { "the third breaks", 150,
                { { { 60, 20 }, 60, { 0, 0, 60, 20 } }, { { 60, 20 }, 60, { 68, 0, 60, 20 } },
                    { { 60, 20 }, 60, { 0, 26, 60, 20 } } },
                46 },
            { "too wide shrinks to the run", 200,
                { { { 60, 20 }, 60, { 0, 0, 60, 20 } }, { { 300, 20 }, 40, { 0, 26, 200, 20 } } }, 46 },
            { "too wide and rigid keeps its minimum", 200, { { { 300, 20 }, 250, { 0, 0, 250, 20 } } }, 20 },
        };
        for (const Case &c : cases) {
            // The host is never shown, so nothing drives the layout and its geometry is set by
            // hand below.
            QWidget host;
            auto *wrap = new WrapLayout(&host, 8, 6);
            QList<QWidget *> blocks;
            for (const Item &item : c.items) {
                blocks.append(new WrapBlock(item.hint, item.minimumWidth));
                wrap->addWidget(blocks.last());
            }
            EXPECT_EQ(wrap->heightForWidth(c.width), c.height) << c.name;
            wrap->setGeometry(QRect(0, 0, c.width, c.height));
            for (qsizetype i = 0; i < c.items.size(); ++i)
                EXPECT_EQ(blocks.at(i)->geometry(), c.items.at(i).expected) << c.name << ", item " << i;
        }
    }

    // A wrapping text narrowed to the run takes the lines it needs there.
    TEST(WrapLayoutTest, aNarrowedWrappingTextTakesItsHeightAtTheRunsWidth)
    {
        QWidget host;
        auto *wrap = new WrapLayout(&host, 8, 6);
        auto *text = new QLabel(u"a wrapping label with words enough for several lines"_s);
        text->setWordWrap(true);
        wrap->addWidget(text);
        const int width = 80;
        // These two checks make sure that the font really forces the text to wrap at 80. If it
        // fitted on one line, the test would pass without any narrowing.
        ASSERT_GT(text->sizeHint().width(), width);
        const int needed = text->heightForWidth(width);
        ASSERT_GT(needed, text->sizeHint().height());
        EXPECT_EQ(wrap->heightForWidth(width), needed);
        wrap->setGeometry(QRect(0, 0, width, needed));
        EXPECT_EQ(text->geometry(), QRect(0, 0, width, needed));
    }
}
