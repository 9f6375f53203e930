/*
 * Packs tiles into equal columns and sizes a widget to match. placeGridTiles keeps a running
 * height per column and takes the tiles in list order, asking gridOrigin for each place, so an
 * earlier tile affects where later ones land. Grid::compute feeds it the items' specs and natural
 * heights. heightForWidth uses the result only to measure, while relayout also moves the items;
 * changed settings, added or destroyed items, resizes and layout requests all lead there.
 */
#include "widgets/Grid.h"

#include <QEvent>

#include <algorithm>
#include <cmath>
#include <limits>

#include "widgets/FillWith.h"
#include "widgets/Scopes.h"

GridOrigin gridOrigin(const QList<double> &columnHeights, int span)
{
    const qsizetype count = columnHeights.size();
    // Infinity lets the first finite level compete. It remains as the offset if no run fits, so
    // callers keep `span` between 1 and the column count; placeGridTiles clamps it.
    GridOrigin best { 0, std::numeric_limits<double>::infinity() };
    for (qsizetype i = 0; i < count; ++i) {
        const double level = columnHeights[i];
        // A later column only wins when it is lower by at least the tolerance.
        if (level > best.offset || std::abs(level - best.offset) < gridTolerance)
            continue;
        // Looks for the leftmost run of `span` columns that are free at this level. With heights
        // 100, 0, 50 and a span of 2, level 100 fits at column 0, level 0 fits nowhere because
        // column 2 is higher, and level 50 fits at column 1, which wins.
        qsizetype runStart = 0;
        qsizetype runLength = 0;
        for (qsizetype j = 0; j < count; ++j) {
            // Too few columns are left to complete the run.
            if (count - j < span - runLength)
                break;
            if (columnHeights[j] - level >= gridTolerance) {
                runLength = 0;
                runStart = j + 1;
                continue;
            }
            if (++runLength == span) {
                best = { static_cast<int>(runStart), level };
                break;
            }
        }
    }
    return best;
}

GridPlacement placeGridTiles(double width, int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing,
    const QList<GridTileSpec> &tiles, const std::function<double(qsizetype, double)> &naturalHeight)
{
    GridPlacement result;
    const int columns = std::max(1, crossAxisCount);
    // A stride is one column plus its gap; the added spacing makes up for the last column having
    // no gap. Width 400 with 4 columns and spacing 16 gives a stride of 104, so one cell is 88
    // wide and two are 192.
    const double stride = (width + crossAxisSpacing) / columns;
    QList<double> heights(columns, 0.0);
    for (qsizetype index = 0; index < tiles.size(); ++index) {
        const GridTileSpec &tile = tiles[index];
        const int span = std::clamp(tile.crossAxisCellCount, 1, columns);
        const double w = span * stride - crossAxisSpacing;
        const double h = tile.mainAxisCellCount ? *tile.mainAxisCellCount * stride - mainAxisSpacing
                                                : (naturalHeight ? naturalHeight(index, w) : 0.0);
        const GridOrigin origin = gridOrigin(heights, span);
        result.tiles.append(QRectF(origin.column * stride, origin.offset, w, h));
        // Every spanned column rises to the tile's bottom plus the gap, even one that was lower
        // before, so space left under a wide tile is not filled later.
        for (int c = origin.column; c < origin.column + span; ++c)
            heights[c] = origin.offset + h + mainAxisSpacing;
    }
    // Each column height ends with a gap after its last tile, which is taken off once here.
    result.requested = QSizeF(width, *std::max_element(heights.cbegin(), heights.cend()) - mainAxisSpacing);
    return result;
}

GridItemWidget::GridItemWidget(
    QWidget *child, int crossAxisCellCount, std::optional<int> mainAxisCellCount, QWidget *parent)
    : QWidget(parent)
    , m_spec { crossAxisCellCount, mainAxisCellCount }
    , m_child(child)
{
    setObjectName(QStringLiteral("gridItem"));
    fillWith(this, child);
}

void GridItemWidget::setCounts(int crossAxisCellCount, std::optional<int> mainAxisCellCount)
{
    const GridTileSpec next { crossAxisCellCount, mainAxisCellCount };
    if (next == m_spec)
        return;
    m_spec = next;
    // The parent is a Grid once addItem has taken the item; before that the new counts are just
    // stored.
    if (auto *grid = qobject_cast<Grid *>(parentWidget()))
        grid->relayout();
}

QString GridItemWidget::debugText() const
{
    return QStringLiteral("crossAxisCellCount=%1; mainAxisCellCount=%2;")
        .arg(m_spec.crossAxisCellCount)
        .arg(m_spec.mainAxisCellCount ? QString::number(*m_spec.mainAxisCellCount) : QStringLiteral("null"));
}

Grid::Grid(int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing, QWidget *parent)
    : QWidget(parent)
    , m_crossAxisCount(std::max(1, crossAxisCount))
    , m_mainAxisSpacing(mainAxisSpacing)
    , m_crossAxisSpacing(crossAxisSpacing)
{
    setObjectName(QStringLiteral("grid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

Grid::~Grid()
{
    // The tiles outlive this part of the object while the base class deletes them.
    for (GridItemWidget *item : std::as_const(m_items))
        disconnect(item, &QObject::destroyed, this, nullptr);
}

void Grid::addItem(GridItemWidget *item)
{
    item->setParent(this);
    m_items.append(item);
    // By the time this signal arrives the item is no longer a whole GridItemWidget, so its pointer
    // is only compared, and it must leave the list before relayout walks it.
    connect(item, &QObject::destroyed, this, [this, item] {
        m_items.removeAll(item);
        relayout();
    });
    item->show();
    relayout();
}

QList<GridItemWidget *> Grid::items() const
{
    return m_items;
}

void Grid::setCrossAxisCount(int count)
{
    // Clamping comes before the comparison, so passing 0 to a one-column grid causes no layout
    // pass.
    count = std::max(1, count);
    if (count == m_crossAxisCount)
        return;
    m_crossAxisCount = count;
    relayout();
}

void Grid::setMainAxisSpacing(double spacing)
{
    if (spacing == m_mainAxisSpacing)
        return;
    m_mainAxisSpacing = spacing;
    relayout();
}

void Grid::setCrossAxisSpacing(double spacing)
{
    if (spacing == m_crossAxisSpacing)
        return;
    m_crossAxisSpacing = spacing;
    relayout();
}

GridPlacement Grid::compute(double width) const
{
    QList<GridTileSpec> specs;
    specs.reserve(m_items.size());
    for (const GridItemWidget *item : m_items)
        specs.append(item->spec());
    return placeGridTiles(width, m_crossAxisCount, m_mainAxisSpacing, m_crossAxisSpacing, specs,
        [this](qsizetype index, double w) -> double {
            const GridItemWidget *item = m_items[index];
            // The width is rounded to whole pixels because heightForWidth takes an int.
            const int tileWidth = static_cast<int>(std::lround(w));
            return item->hasHeightForWidth() ? item->heightForWidth(tileWidth) : item->sizeHint().height();
        });
}

void Grid::relayout()
{
    ++m_passes;
    const GridPlacement placement = compute(width());
    m_requested = placement.requested;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(placement.tiles[i].toRect());
    // Without tiles the requested height is minus the spacing, so it is raised to 0 before the
    // comparison.
    const double requestedHeight = std::max(0.0, placement.requested.height());
    m_overflow = std::ceil(requestedHeight) > height();
    // The needed height may have changed along with the tiles, so the parent's layout is told to
    // ask for it again.
    updateGeometry();
}

int Grid::heightForWidth(int width) const
{
    return static_cast<int>(std::ceil(std::max(0.0, compute(width).requested.height())));
}

QSize Grid::sizeHint() const
{
    // Before the grid has a width, 400 stands in, so the height is computed for a usable column
    // size.
    const int w = width() > 0 ? width() : 400;
    return { w, heightForWidth(w) };
}

void Grid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool Grid::event(QEvent *event)
{
    // A tile whose natural height changed asks for a new layout. Nobody asks
    // while the grid is hidden (a page built behind another, a tile that
    // grows a frame later), so it also lays out again when it is shown.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        relayout();
    return QWidget::event(event);
}
