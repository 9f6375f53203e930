#pragma once

#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

#include "async/Completer.h"

class Debouncer;
class QAbstractScrollArea;
class QVariantAnimation;
class SuperGridTileFrame;
class SuperGridGhost;

namespace material
{
    class SpringAnimation;
}

/// One tile of a SuperGrid: its widget and how many cells it spans.
struct SuperGridTile
{
    QPointer<QWidget> widget;
    int crossAxisCellCount = 1;
    std::optional<int> mainAxisCellCount;

    bool operator==(const SuperGridTile &) const = default;
};

/// Moves the entry at `from` to `to` in an order list; the entries between
/// shift one place to make room.
void superGridMove(QList<int> &order, int from, int to);

/// The leftmost lowest place of a `size` tile on a skyline of (x, height)
/// points sorted by x, each standing for the stretch up to its x.
[[nodiscard]] QPointF superGridNextOffset(const QList<QPointF> &skyline, const QSizeF &size, double gridWidth);

/// Where each position of `order` stands when the tiles (sizes by item index)
/// are packed into the grid in that order.
[[nodiscard]] QList<QPointF> superGridReflow(const QList<QSizeF> &sizes, const QList<int> &order,
    const QSizeF &gridSize, double mainAxisSpacing, double crossAxisSpacing);

/// The edit mode of a tile grid: every tile wiggles and has a delete button,
/// and can be dragged to another place. The other tiles slide away 300 ms
/// after the dragged tile entered another one; a drop springs the tile into
/// its new slot, and only then is the new order committed and reported.
class SuperGrid final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuperGrid)
    friend class SuperGridTileFrame;

public:
    /// Room kept at the top and the right for the delete buttons, which reach beyond their tiles.
    static constexpr int overhang = 8;
    static constexpr double shakeAngle = 0.012;

    /// The grid takes the tiles' widgets; `onChanged` runs whenever the live list
    /// is replaced (once now, after every drop and every deletion).
    SuperGrid(const QList<SuperGridTile> &children, int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing,
        std::function<void()> onChanged, Debouncer &debouncer, QWidget *parent = nullptr);
    ~SuperGrid() override;

    /// Completes with true once a dropped tile has settled; before any drop, on the next turn.
    [[nodiscard]] Completer<bool> isTransformCompleter();
    /// The tiles in committed order (set at a drop, before the settle).
    [[nodiscard]] const QList<SuperGridTile> &orderedItems() const { return m_orderedItems; }
    [[nodiscard]] const QList<SuperGridTile> &liveItems() const { return m_live; }
    [[nodiscard]] int crossCount() const { return m_crossAxisCount; }
    [[nodiscard]] int length() const { return static_cast<int>(m_live.size()); }

    [[nodiscard]] int dragIndex() const { return m_dragIndex; }
    [[nodiscard]] int targetPosition() const { return m_targetPosition; }
    [[nodiscard]] bool isTransforming() const { return m_transforming; }
    [[nodiscard]] const QList<int> &orderList() const { return m_order; }
    [[nodiscard]] QPointF destinationOffset() const { return m_destinationOffset; }
    [[nodiscard]] const QList<QPointF> &measuredOffsets() const { return m_measuredOffsets; }
    /// The displacement currently applied to an item.
    [[nodiscard]] QPointF displacement(int index) const;
    /// Where an item's tile stands now, relative to the grid (its slot plus its displacement).
    [[nodiscard]] QRectF tileRect(int index) const;
    [[nodiscard]] SuperGridTileFrame *frame(int index) const;
    [[nodiscard]] QVariantAnimation *transformController() const { return m_transformController; }
    [[nodiscard]] material::SpringAnimation *fakeDragController() const { return m_fakeDragController; }

    /// The drag steps, as the tiles report them (global coordinates).
    void handleDragStarted(int index);
    void handleDragUpdate(const QPointF &globalPosition, const QPointF &delta);
    void handleDragEnd(const QPointF &feedbackTopLeft);
    /// The dragged tile entered tile `index`: a hover call follows in 300 ms
    /// unless it enters another tile first.
    void handleWillEnter(int index);
    /// The hover call itself.
    void handleWill(int index);
    /// Removes an item after its delete animation.
    void handleDelete(int index);

    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;

Q_SIGNALS:
    /// The live list was replaced.
    void itemsChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setLive(QList<SuperGridTile> items);
    void rebuild();
    void resetState();
    void preTransformState();
    void transform(std::function<void()> then = {});
    void placeTiles();
    void autoScroll();
    [[nodiscard]] QList<QRectF> slotRects(double width) const;
    [[nodiscard]] double gridWidth() const;
    [[nodiscard]] int tileAt(const QPointF &gridPosition) const;
    void commitDrop();

    QList<SuperGridTile> m_live;
    QList<SuperGridTile> m_orderedItems;
    QList<SuperGridTile> m_dropCopy;
    QList<SuperGridTileFrame *> m_frames;
    int m_crossAxisCount;
    double m_mainAxisSpacing;
    double m_crossAxisSpacing;
    std::function<void()> m_onChanged;
    Debouncer &m_debouncer;

    QList<int> m_order;
    QList<QSizeF> m_measuredSizes;
    QList<QPointF> m_measuredOffsets;
    QPointF m_gridOrigin;
    QSizeF m_gridSize;
    int m_dragIndex = -1;
    QSizeF m_dragSize;
    int m_targetPosition = -1;
    QPointF m_destinationOffset;
    QRectF m_dragRect;
    int m_hoverTile = -1;
    bool m_transforming = false;
    QMap<int, QPointF> m_displacementTargets;
    struct Displacement
    {
        QPointF from;
        QPointF to;
    };
    QMap<int, Displacement> m_displacements;
    QVariantAnimation *m_transformController;
    std::function<void()> m_afterTransform;
    material::SpringAnimation *m_fakeDragController;
    std::optional<std::pair<QPointF, QPointF>> m_fakeTileAnimation;
    std::optional<Completer<bool>> m_transformCompleter;
    QVariantAnimation *m_shakeController;
    double m_shake = -shakeAngle;
    SuperGridGhost *m_feedback = nullptr;
    SuperGridGhost *m_fakeTile = nullptr;
    QPointF m_grabOffset;
    QPointer<QAbstractScrollArea> m_scrollView;
};

/// One tile of a SuperGrid: its widget, the wiggle, the delete button and the drag source.
class SuperGridTileFrame final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SuperGridTileFrame)

public:
    enum class Mode
    {
        idle, ///< wiggles and shows its delete button
        draggedAway, ///< the translucent card left behind while dragging
        bare, ///< still, without delete button (settling; the dragged tile)
        empty, ///< the dragged tile's cell while it settles
    };

    SuperGridTileFrame(SuperGrid *grid, int index, QWidget *content);
    ~SuperGridTileFrame() override;

    [[nodiscard]] int index() const { return m_index; }
    [[nodiscard]] QWidget *content() const { return m_content; }
    /// Hands the content back (the frame is going away).
    QWidget *takeContent();
    void setMode(Mode mode);
    [[nodiscard]] Mode mode() const { return m_mode; }
    void setShake(double angle);
    [[nodiscard]] double shakeFactor() const { return m_shakeFactor; }
    [[nodiscard]] QWidget *deleteButton() const { return m_deleteButton; }
    /// The tile's own area inside the frame (the frame reaches 8 px further up and right).
    [[nodiscard]] QRect tileArea() const;
    /// Taps the delete button: the tile shrinks and fades, then the grid removes it.
    void startDelete();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyEffect();

    SuperGrid *m_grid;
    int m_index;
    QPointer<QWidget> m_content;
    QWidget *m_deleteButton;
    class SuperGridTileEffect *m_effect;
    QVariantAnimation *m_deleteAnimation;
    Mode m_mode = Mode::idle;
    double m_shakeFactor = 1;
    double m_angle = 0;
    double m_deleteProgress = 0;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressGlobal;
    QPointF m_lastGlobal;
};
