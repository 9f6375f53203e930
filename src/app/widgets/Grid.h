#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

/// Where the placement search puts a tile: a column and a vertical offset.
struct GridOrigin
{
    int column = 0;
    double offset = 0;

    bool operator==(const GridOrigin &) const = default;
};

/// Two heights closer than this count as equal (one pixel, plus a little for rounding).
inline constexpr double gridTolerance = 1.0000000001;

/// The leftmost lowest place where `span` adjacent columns are all free, given
/// the column heights (the offset at which each column may take the next tile).
[[nodiscard]] GridOrigin gridOrigin(const QList<double> &columnHeights, int span);

/// The layout data of one tile.
struct GridTileSpec
{
    int crossAxisCellCount = 1;
    /// Height in cell units (one unit = one column stride); absent: natural height.
    std::optional<int> mainAxisCellCount;

    bool operator==(const GridTileSpec &) const = default;
};

struct GridPlacement
{
    QList<QRectF> tiles;
    /// Width and height the tiles need (the height may be −mainAxisSpacing with no tiles).
    QSizeF requested;
};

/// Places the tiles one after another, each as high as its columns allow.
/// `naturalHeight(index, width)` gives the height of a tile without a cell count.
[[nodiscard]] GridPlacement placeGridTiles(double width, int crossAxisCount, double mainAxisSpacing,
    double crossAxisSpacing, const QList<GridTileSpec> &tiles,
    const std::function<double(qsizetype index, double width)> &naturalHeight);

/// One tile of a Grid (the grid item of the layout): its child and how many
/// cells it spans. Named apart from the dashboard's GridItem record.
class GridItemWidget final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GridItemWidget)

public:
    /// The item takes `child`.
    GridItemWidget(QWidget *child, int crossAxisCellCount = 1, std::optional<int> mainAxisCellCount = std::nullopt,
        QWidget *parent = nullptr);

    [[nodiscard]] GridTileSpec spec() const { return m_spec; }
    /// Relays out the enclosing grid only when a count changed.
    void setCounts(int crossAxisCellCount, std::optional<int> mainAxisCellCount);
    [[nodiscard]] QWidget *child() const { return m_child; }

    /// "crossAxisCellCount=…; mainAxisCellCount=…;"
    [[nodiscard]] QString debugText() const;

private:
    GridTileSpec m_spec;
    QWidget *m_child;
};

/// The app's tile layout: equal columns, tiles spanning columns, each placed as
/// high as it fits, leftmost first. Columns always run from the left.
class Grid final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Grid)

public:
    Grid(int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing, QWidget *parent = nullptr);
    ~Grid() override;

    /// Appends a tile; the grid takes it.
    void addItem(GridItemWidget *item);
    [[nodiscard]] QList<GridItemWidget *> items() const;

    void setCrossAxisCount(int count);
    void setMainAxisSpacing(double spacing);
    void setCrossAxisSpacing(double spacing);
    [[nodiscard]] int crossAxisCount() const { return m_crossAxisCount; }

    /// Lays the tiles out now at the current width.
    void relayout();
    /// Layout passes so far (for telling a relayout from none).
    [[nodiscard]] int layoutPasses() const { return m_passes; }
    /// Whether the tiles need more room than the grid has.
    [[nodiscard]] bool hasOverflow() const { return m_overflow; }
    /// The size the tiles asked for at the last pass.
    [[nodiscard]] QSizeF requestedSize() const { return m_requested; }

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    [[nodiscard]] GridPlacement compute(double width) const;

    QList<GridItemWidget *> m_items;
    int m_crossAxisCount;
    double m_mainAxisSpacing;
    double m_crossAxisSpacing;
    int m_passes = 0;
    bool m_overflow = false;
    QSizeF m_requested;
};
