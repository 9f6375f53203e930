/*
 * Lays tiles out in a grid and lets the user reorder them by dragging or remove them with a
 * button. A tile's frame receives the pointer events and passes them to the grid; hovering over
 * another tile changes m_order, superGridReflow turns that order into offsets, and placeTiles
 * applies the animated difference as displacements. Tile indices refer to m_live, which keeps its
 * old order until a drop or delete has finished moving; setLive then rebuilds the frames and
 * resetState clears the measurements. preTransformState must have measured the slots before
 * transform runs.
 */
#include "widgets/SuperGrid.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "common/Debouncer.h"
#include "motion/Easing.h"
#include "motion/Motion.h"
#include "motion/Spring.h"
#include "theme/Elevation.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "widgets/Grid.h"
#include "widgets/Scopes.h"
#include "widgets/WidgetExt.h"

using namespace std::chrono_literals;
using material::ColorScheme;

namespace
{
    // One pixel plus a little for rounding, not just the rounding error.
    constexpr double superGridTolerance = 1.0000000001;

    // Counts a level up to about one pixel deeper as equal, so that rounded sizes leave no false
    // steps in the skyline: 100.8 passes for level 100, 101.5 does not.
    bool superGridLowerOrEqual(double y, double level)
    {
        return y <= level || std::abs(y - level) < superGridTolerance;
    }

    bool superGridMotionOff()
    {
        return material::Motion::durationScale() <= 0;
    }
}

// Shifts the entries between the two places by one and puts the moved entry into the gap: in [0,
// 1, 2, 3], moving from 0 to 2 gives [1, 2, 0, 3]. Positions out of range, or equal ones, leave
// the list as it is.
void superGridMove(QList<int> &order, int from, int to)
{
    if (from < 0 || to < 0 || from >= order.size() || to >= order.size() || from == to)
        return;
    const int moved = order[from];
    if (from > to) {
        for (int p = from; p > to; --p)
            order[p] = order[p - 1];
    } else {
        for (int p = from; p < to; ++p)
            order[p] = order[p + 1];
    }
    order[to] = moved;
}

// Finds the smallest depth, to within a pixel, at which the box fits. A skyline point holds the
// right end of a segment in x and the depth filled so far in y, sorted by x. With (100, 0) and
// (200, 50) in a grid of 200, a box 150 wide fails at level 0, where only 100 is free, and lands
// at (0, 50). If nothing fits, the returned y is infinite.
QPointF superGridNextOffset(const QList<QPointF> &skyline, const QSizeF &size, double gridWidth)
{
    const double w = size.width();
    QPointF best(0, std::numeric_limits<double>::infinity());
    for (const QPointF &offer : skyline) {
        const double level = offer.y();
        // A level has to be better by more than the tolerance, so among nearly equal levels the
        // earlier find stays.
        if (level > best.y() || std::abs(level - best.y()) < superGridTolerance)
            continue;
        double scanX = 0;
        double collected = 0;
        for (const QPointF &point : skyline) {
            // From this start the box would stick out of the grid by a pixel or more, and later
            // starts lie further right still.
            if (scanX + w - gridWidth >= superGridTolerance)
                break;
            if (superGridLowerOrEqual(point.y(), level)) {
                collected = point.x() - scanX;
            } else {
                // A segment deeper than the level ends the free run; the next run can start only
                // at its right end.
                scanX = point.x();
                collected = 0;
            }
            if (collected > w || std::abs(collected - w) < superGridTolerance)
                best = QPointF(scanX, level);
            if (collected >= w)
                break;
        }
    }
    return best;
}

// Places the boxes one by one at the spot superGridNextOffset finds and raises the skyline beneath
// each. The result follows the positions in order, not the tile indices. In a grid 210 wide with
// spacing 10, two boxes of 100 by 50 go to (0, 0) and (110, 0), and a third to (0, 60).
QList<QPointF> superGridReflow(const QList<QSizeF> &sizes, const QList<int> &order, const QSizeF &gridSize,
    double mainAxisSpacing, double crossAxisSpacing)
{
    QList<QPointF> offsets;
    offsets.reserve(order.size());
    QList<QPointF> skyline { QPointF(gridSize.width(), 0) };
    for (const int index : order) {
        const QSizeF size = sizes.value(index);
        const QPointF place = superGridNextOffset(skyline, size, gridSize.width());
        offsets.append(place);
        const double left = place.x();
        // The spacing counts as part of the box, so the next one keeps its distance. The cap lets
        // the last column end flush: 110 + 100 + 10 becomes 210 in a grid of 210.
        const double right = std::min(left + size.width() + crossAxisSpacing, gridSize.width());
        const double bottom = std::min(place.y() + size.height() + mainAxisSpacing, gridSize.height());
        qsizetype s = 0;
        while (s < skyline.size() && skyline[s].x() < left)
            ++s;
        qsizetype e = 0;
        while (e < skyline.size() && skyline[e].x() < right)
            ++e;
        // s is the first point not left of the box and e the first not left of its right edge.
        // When segment s ends beneath the box, it is cut back to end where the box begins.
        if (s != e && s < skyline.size() && skyline[s].x() != left)
            skyline[s] = QPointF(left, skyline[s].y());
        qsizetype inserted = e;
        if (e < skyline.size() && skyline[e].x() == right)
            skyline[e] = QPointF(right, bottom);
        else
            skyline.insert(e, QPointF(right, bottom));
        // The points strictly between the box's two edges are now covered; left in place, they
        // would offer room beneath the box.
        if (inserted > s + 1) {
            skyline.remove(s + 1, inserted - s - 1);
            inserted = s + 1;
        }
    }
    return offsets;
}

/// Rotates, scales and fades a tile as a whole (hit testing stays upright:
/// the angles are tiny).
class SuperGridTileEffect final : public QGraphicsEffect
{
public:
    using QGraphicsEffect::QGraphicsEffect;

    void setTransform(double angle, double scale, double opacity, const QPointF &pivot)
    {
        // Repeated calls with the same values ask for no repaint.
        if (angle == m_angle && scale == m_scale && opacity == m_opacity && pivot == m_pivot)
            return;
        m_angle = angle;
        m_scale = scale;
        m_opacity = opacity;
        m_pivot = pivot;
        update();
    }

protected:
    // The extra 4 on each side leave room for the corners of a turned tile.
    QRectF boundingRectFor(const QRectF &rect) const override { return rect.adjusted(-4, -4, 4, 4); }

    void draw(QPainter *painter) override
    {
        // A tile at rest is drawn directly, with no detour through a pixmap.
        if (m_angle == 0 && m_scale == 1 && m_opacity == 1) {
            drawSource(painter);
            return;
        }
        QPoint offset;
        const QPixmap pixmap
            = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setOpacity(painter->opacity() * m_opacity);
        // These steps act on the picture from the last to the first: the pivot goes to the origin,
        // the tile is scaled and turned there, then moved back. The angle is kept in radians,
        // while rotate takes degrees.
        painter->translate(m_pivot);
        painter->rotate(m_angle * 180 / std::numbers::pi);
        painter->scale(m_scale, m_scale);
        painter->translate(-m_pivot);
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    double m_angle = 0;
    double m_scale = 1;
    double m_opacity = 1;
    QPointF m_pivot;
};

/// The delete button of a tile: a filled circle of 24 with the close glyph at 20.
class SuperGridDeleteButton final : public QAbstractButton
{
public:
    explicit SuperGridDeleteButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("superGridDeleteButton"));
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(WidgetExt::role(&ColorScheme::primary));
        painter.drawEllipse(QRectF(rect()));
        material::Icons::paint(painter, QRectF(2, 2, 20, 20),
            material::Icons::fromLegacyCodePoint(0xE16A).value_or(material::Icon::close),
            WidgetExt::role(&ColorScheme::onPrimary));
    }
};

/// A picture of a tile on a raised card: the tile under the pointer while it
/// is dragged, and the tile springing into its slot after the drop.
class SuperGridGhost final : public QWidget
{
public:
    SuperGridGhost(const QPixmap &picture, const QSizeF &size, QWidget *parent)
        : QWidget(parent)
        , m_picture(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("superGridGhost"));
        // A widget cannot paint outside its own rectangle, so it is made larger than the card by
        // the shadow's margins; moveCardTo takes them off again.
        const QMargins room = material::Elevation::margins(3);
        m_room = room;
        resize(QSize(qCeil(size.width()), qCeil(size.height())).grownBy(room));
    }

    /// Puts the card's top-left corner at `point` of the parent.
    void moveCardTo(const QPointF &point) { move(point.toPoint() - QPoint(m_room.left(), m_room.top())); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(m_room));
        material::Elevation::paintShadow(painter, card, 14, 3, WidgetExt::role(&ColorScheme::shadow));
        QPainterPath shape;
        shape.addRoundedRect(card, 14, 14);
        painter.fillPath(shape, WidgetExt::role(&ColorScheme::surfaceContainerLow));
        painter.setClipPath(shape);
        painter.drawPixmap(card.topLeft(), m_picture);
    }

private:
    QPixmap m_picture;
    QMargins m_room;
};

// The content becomes a child of the frame while m_live still points to the same widget.
// takeContent must therefore get it out before the frame is deleted, or it would be deleted too.
SuperGridTileFrame::SuperGridTileFrame(SuperGrid *grid, int index, QWidget *content)
    : QWidget(grid)
    , m_grid(grid)
    , m_index(index)
    , m_content(content)
    , m_effect(new SuperGridTileEffect(this))
    , m_deleteAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("superGridTile"));
    // A factor between 0.7 and 1 makes the tiles swing by different amounts, although the grid
    // sends them all one angle.
    m_shakeFactor = 0.7 + 0.3 * QRandomGenerator::global()->generateDouble();
    if (m_content) {
        m_content->setParent(this);
        // Taps on a tile do nothing in edit mode: the frame takes every press.
        m_content->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_content->show();
    }
    auto *button = new SuperGridDeleteButton(this);
    m_deleteButton = button;
    connect(button, &QAbstractButton::clicked, this, &SuperGridTileFrame::startDelete);
    m_deleteAnimation->setStartValue(0.0);
    m_deleteAnimation->setEndValue(1.0);
    m_deleteAnimation->setEasingCurve(material::Easing::easeIn());
    connect(m_deleteAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_deleteProgress = value.toDouble();
        applyEffect();
    });
    connect(m_deleteAnimation, &QVariantAnimation::finished, this, [this] { m_grid->handleDelete(m_index); });
    setGraphicsEffect(m_effect);
}

SuperGridTileFrame::~SuperGridTileFrame() = default;

// Hands the content back without a parent and able to take mouse events again. The caller must
// then give it a new parent or delete it, as rebuild does; a second call returns null.
QWidget *SuperGridTileFrame::takeContent()
{
    QWidget *content = m_content;
    if (content) {
        content->hide();
        content->setParent(nullptr);
        content->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    }
    m_content = nullptr;
    return content;
}

// The frame is larger than its tile by the overhang at the top and on the right, where the delete
// button sticks out; this is the part without that strip.
QRect SuperGridTileFrame::tileArea() const
{
    return rect().adjusted(0, SuperGrid::overhang, -SuperGrid::overhang, 0);
}

void SuperGridTileFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(tileArea());
    m_deleteButton->move(width() - 24, 0);
    // The pivot is the centre of the tile, which has just moved with the new size.
    applyEffect();
}

void SuperGridTileFrame::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    // The progress checks keep the button hidden once a delete has begun, even if the mode returns
    // to idle before the tile is gone.
    m_deleteButton->setVisible(
        mode == Mode::idle && m_deleteAnimation->state() != QAbstractAnimation::Running && m_deleteProgress == 0);
    if (m_content)
        m_content->setVisible(mode != Mode::empty);
    // setShake skips frames that are not idle, so without this a tile would stay frozen at its
    // last tilt.
    if (mode != Mode::idle)
        m_angle = 0;
    applyEffect();
    update();
}

void SuperGridTileFrame::setShake(double angle)
{
    if (m_mode != Mode::idle)
        return;
    m_angle = angle * m_shakeFactor;
    applyEffect();
}

// Joins the mode, the shake and the delete progress into one transform. An idle tile halfway
// through its delete has opacity 0.5 and scale 0.7.
void SuperGridTileFrame::applyEffect()
{
    const double opacity = (m_mode == Mode::draggedAway ? 0.6 : 1.0) * (1 - m_deleteProgress);
    const double scale = 1 - 0.6 * m_deleteProgress;
    m_effect->setTransform(m_angle, scale, opacity, QRectF(tileArea()).center());
}

void SuperGridTileFrame::startDelete()
{
    // Hidden first, so that a second click cannot start the delete again.
    m_deleteButton->hide();
    const int ms = material::Motion::scaled(300ms);
    if (ms <= 0) {
        m_deleteProgress = 1;
        applyEffect();
        // Runs from the event loop because the delete takes this frame apart, and the button's
        // click is still being handled here. The grid and the index are copied so that the call
        // does not need the frame.
        QTimer::singleShot(0, m_grid, [grid = m_grid, index = m_index] { grid->handleDelete(index); });
        return;
    }
    m_deleteAnimation->setDuration(ms);
    m_deleteAnimation->start();
}

void SuperGridTileFrame::paintEvent(QPaintEvent *)
{
    if (m_mode != Mode::draggedAway)
        return;
    // The tile left behind sits on a plain card.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(tileArea()), 14, 14);
    painter.fillPath(shape, WidgetExt::role(&ColorScheme::surfaceContainerLow));
}

void SuperGridTileFrame::mousePressEvent(QMouseEvent *event)
{
    // A press is passed on while the grid is transforming, since commitDrop is about to replace
    // the frames and their indices. The strip outside the tile does not start a drag either.
    if (event->button() != Qt::LeftButton || !tileArea().contains(event->position().toPoint())
        || m_grid->isTransforming()) {
        event->ignore();
        return;
    }
    event->accept();
    m_pressed = true;
    m_dragging = false;
    m_pressGlobal = event->globalPosition();
    m_lastGlobal = m_pressGlobal;
}

void SuperGridTileFrame::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    event->accept();
    const QPointF global = event->globalPosition();
    if (!m_dragging) {
        // The first real movement starts the drag, with no minimum distance; a press and release
        // on the spot leaves the grid alone.
        if (global == m_pressGlobal)
            return;
        m_dragging = true;
        // Must be set before handleDragUpdate uses it. It is the pointer's place within the tile:
        // grabbed at (30, 10), with the pointer now at (200, 100), the card's corner belongs at
        // (170, 90).
        m_grid->m_grabOffset = mapFromGlobal(m_pressGlobal) - QPointF(tileArea().topLeft());
        m_grid->handleDragStarted(m_index);
    }
    const QPointF delta = global - m_lastGlobal;
    m_lastGlobal = global;
    m_grid->handleDragUpdate(global, delta);
}

void SuperGridTileFrame::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_pressed = false;
    if (m_dragging) {
        m_dragging = false;
        m_grid->handleDragEnd(event->globalPosition() - m_grid->m_grabOffset);
    }
}

SuperGrid::SuperGrid(const QList<SuperGridTile> &children, int crossAxisCount, double mainAxisSpacing,
    double crossAxisSpacing, std::function<void()> onChanged, Debouncer &debouncer, QWidget *parent)
    : QWidget(parent)
    , m_crossAxisCount(std::max(1, crossAxisCount))
    , m_mainAxisSpacing(mainAxisSpacing)
    , m_crossAxisSpacing(crossAxisSpacing)
    , m_onChanged(std::move(onChanged))
    , m_debouncer(debouncer)
    , m_transformController(new QVariantAnimation(this))
    , m_fakeDragController(new material::SpringAnimation(this))
    , m_shakeController(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("superGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    m_transformController->setStartValue(0.0);
    m_transformController->setEndValue(1.0);
    connect(m_transformController, &QVariantAnimation::valueChanged, this, [this] { placeTiles(); });
    connect(m_transformController, &QVariantAnimation::finished, this, [this] {
        // The slot is emptied before the call, so a callback that starts another transform does
        // not find itself still stored there.
        if (auto then = std::exchange(m_afterTransform, {}))
            then();
    });

    m_fakeDragController->setSpring({ 1, 100, 10 });
    m_fakeDragController->setTolerance({ 0.5, 0.01 });
    connect(m_fakeDragController, &material::SpringAnimation::valueChanged, this, [this](double value) {
        if (m_fakeTile && m_fakeTileAnimation) {
            const auto &[from, to] = *m_fakeTileAnimation;
            // The stored positions count from the top of the tile area, which lies one overhang
            // below the top of the widget.
            m_fakeTile->moveCardTo(from + (to - from) * value + QPointF(0, overhang));
        }
    });
    connect(m_fakeDragController, &QAbstractAnimation::finished, this, &SuperGrid::commitDrop);

    // Forward and back every 120 ms, through the ease-in-out curve.
    m_shakeController->setStartValue(0.0);
    m_shakeController->setEndValue(1.0);
    m_shakeController->setLoopCount(-1);
    connect(m_shakeController, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double phase = value.toDouble();
        // Folds the loop into a way there and back: phases 0.25 and 0.75 both give 0.5, and the
        // end meets the start without a jump.
        const double u = phase < 0.5 ? phase * 2 : 2 - phase * 2;
        static const QEasingCurve curve = material::Easing::easeInOut();
        m_shake = -shakeAngle + 2 * shakeAngle * curve.valueForProgress(u);
        for (SuperGridTileFrame *frame : std::as_const(m_frames))
            frame->setShake(m_shake);
    });

    m_orderedItems = children;
    // This already runs the onChanged callback, before the constructor has returned to its caller.
    setLive(children);
    resetState();
}

SuperGrid::~SuperGrid()
{
    m_debouncer.cancel(FunctionTag::handleWill);
    // The feedback is a child of the window and not of the grid, so it would outlive the grid
    // without this.
    delete m_feedback;
}

// Gives callers something to wait for: the completer of the latest drop, which commitDrop
// completes, or, before the first drop, one that completes on the next turn of the event loop.
Completer<bool> SuperGrid::isTransformCompleter()
{
    if (m_transformCompleter)
        return *m_transformCompleter;
    Completer<bool> next;
    QTimer::singleShot(0, this, [next]() mutable { next.complete(true); });
    return next;
}

double SuperGrid::gridWidth() const
{
    return std::max(0, width() - overhang);
}

// Works out the resting slots from m_live, without displacements and without the overhang at the
// top. The callback supplies a tile's height from its content, by width where the content supports
// that and from its size hint otherwise; a tile without a widget counts as 0.
QList<QRectF> SuperGrid::slotRects(double width) const
{
    QList<GridTileSpec> specs;
    specs.reserve(m_live.size());
    for (const SuperGridTile &tile : m_live)
        specs.append({ tile.crossAxisCellCount, tile.mainAxisCellCount });
    return placeGridTiles(width, m_crossAxisCount, m_mainAxisSpacing, m_crossAxisSpacing, specs,
        [this](qsizetype index, double w) -> double {
            const QWidget *content = m_live[index].widget;
            if (!content)
                return 0.0;
            const int tileWidth = static_cast<int>(std::lround(w));
            return content->hasHeightForWidth() ? content->heightForWidth(tileWidth) : content->sizeHint().height();
        })
        .tiles;
}

// Takes the overhang off the width and adds it to the height, to match placeTiles. Tiles that end
// at 210.4 need 211 plus the overhang.
int SuperGrid::heightForWidth(int width) const
{
    const QList<QRectF> rects = slotRects(std::max(0, width - overhang));
    double bottom = 0;
    for (const QRectF &r : rects)
        bottom = std::max(bottom, r.bottom());
    return static_cast<int>(std::ceil(bottom)) + overhang;
}

QSize SuperGrid::sizeHint() const
{
    const int w = width() > 0 ? width() : 400;
    return { w, heightForWidth(w) };
}

// How far a tile stands from its resting slot at this moment. Going from (0, 0) to (110, 0), an
// eased progress of 0.5 gives (55, 0); a tile without an entry stands in its slot.
QPointF SuperGrid::displacement(int index) const
{
    const auto it = m_displacements.constFind(index);
    if (it == m_displacements.cend())
        return {};
    static const QEasingCurve curve = material::Easing::fastOutSlowIn();
    const double t = curve.valueForProgress(m_transformController->currentValue().toDouble());
    return it->from + (it->to - it->from) * t;
}

QRectF SuperGrid::tileRect(int index) const
{
    const QList<QRectF> rects = slotRects(gridWidth());
    if (index < 0 || index >= rects.size())
        return {};
    return rects[index].translated(displacement(index));
}

SuperGridTileFrame *SuperGrid::frame(int index) const
{
    return m_frames.value(index);
}

// Brings geometry, modes and shaking in line with the current state. It runs on each step of a
// transform and after changes to the drag state, so it must bear being called repeatedly.
void SuperGrid::placeTiles()
{
    const QList<QRectF> rects = slotRects(gridWidth());
    for (qsizetype i = 0; i < m_frames.size() && i < rects.size(); ++i) {
        const QRectF tile = rects[i].translated(displacement(static_cast<int>(i))).translated(0, overhang);
        // The frame grows by the overhang at the top and on the right, the reverse of tileArea.
        m_frames[i]->setGeometry(tile.adjusted(0, -overhang, overhang, 0).toRect());
    }
    for (qsizetype i = 0; i < m_frames.size(); ++i) {
        SuperGridTileFrame::Mode mode = SuperGridTileFrame::Mode::idle;
        // During a drop the slot stays empty because the ghost is springing into it, and the other
        // tiles are bare. During the drag itself the tile left behind is shown faded.
        if (m_transforming)
            mode = i == m_dragIndex ? SuperGridTileFrame::Mode::empty : SuperGridTileFrame::Mode::bare;
        else if (i == m_dragIndex)
            mode = SuperGridTileFrame::Mode::draggedAway;
        m_frames[i]->setMode(mode);
    }
    const bool shaking = !m_transforming && material::Motion::scaled(240ms) > 0 && !m_frames.isEmpty();
    if (shaking && m_shakeController->state() != QAbstractAnimation::Running) {
        m_shakeController->setDuration(material::Motion::scaled(240ms));
        m_shakeController->start();
    } else if (!shaking) {
        m_shakeController->stop();
    }
}

// The frames are rebuilt before the callback and the signal, so listeners find a grid that matches
// the new list.
void SuperGrid::setLive(QList<SuperGridTile> items)
{
    m_live = std::move(items);
    rebuild();
    m_orderedItems = m_live;
    if (m_onChanged)
        m_onChanged();
    Q_EMIT itemsChanged();
}

void SuperGrid::rebuild()
{
    // Widgets still named in m_live move on into new frames; contents no longer listed are deleted
    // here, so the grid acts as their owner.
    QList<QWidget *> keep;
    for (const SuperGridTile &tile : std::as_const(m_live))
        keep.append(tile.widget);
    for (SuperGridTileFrame *frame : std::as_const(m_frames)) {
        QWidget *content = frame->takeContent();
        if (content && !keep.contains(content))
            content->deleteLater();
        frame->hide();
        // Deleted later, because a rebuild can run inside a signal of this very frame, such as the
        // end of its delete animation.
        frame->deleteLater();
    }
    m_frames.clear();
    m_order.clear();
    for (qsizetype i = 0; i < m_live.size(); ++i) {
        // The order starts out as the identity: position i holds tile i.
        m_order.append(static_cast<int>(i));
        auto *frame = new SuperGridTileFrame(this, static_cast<int>(i), m_live[i].widget);
        m_frames.append(frame);
        frame->show();
    }
    placeTiles();
    updateGeometry();
}

// Clears what a drag or delete has measured and puts the tiles back in their slots. It leaves
// m_order and the frames alone; those are renewed by rebuild.
void SuperGrid::resetState()
{
    m_transformController->stop();
    m_transformController->setCurrentTime(0);
    m_measuredSizes = QList<QSizeF>(m_live.size(), QSizeF());
    m_measuredOffsets.clear();
    m_displacementTargets.clear();
    m_displacements.clear();
    m_gridSize = QSizeF();
    m_dragIndex = -1;
    m_dragSize = QSizeF();
    m_destinationOffset = QPointF();
    m_gridOrigin = QPointF();
    m_dragRect = QRectF();
    m_targetPosition = -1;
    m_hoverTile = -1;
    placeTiles();
}

// Records the resting slots that superGridReflow and transform start from. Displacements are left
// out on purpose, since transform states its targets relative to these slots.
void SuperGrid::preTransformState()
{
    const QList<QRectF> rects = slotRects(gridWidth());
    m_measuredSizes.clear();
    m_measuredOffsets.clear();
    double bottom = 0;
    for (const QRectF &r : rects) {
        m_measuredSizes.append(r.size());
        m_measuredOffsets.append(r.topLeft());
        bottom = std::max(bottom, r.bottom());
    }
    m_gridOrigin = mapToGlobal(QPointF(0, overhang));
    // superGridReflow caps the skyline at this height, so it must reach at least the lowest tile.
    m_gridSize = QSizeF(gridWidth(), std::max(bottom, static_cast<double>(height() - overhang)));
}

void SuperGrid::handleDragStarted(int index)
{
    // The order matters: old state is cleared, the slots are measured, and only then are the size
    // and offset of the dragged tile read from the measurements.
    resetState();
    preTransformState();
    m_dragIndex = index;
    m_dragSize = m_measuredSizes.value(index);
    m_targetPosition = index;
    m_destinationOffset = m_measuredOffsets.value(index);
    m_dragRect = QRectF(m_gridOrigin + m_destinationOffset, m_dragSize);
    m_scrollView = nearestAncestor<QAbstractScrollArea>(this);
    delete m_feedback;
    m_feedback = nullptr;
    if (SuperGridTileFrame *dragged = frame(index); dragged && dragged->content()) {
        // As a child of the window, the picture can follow the pointer beyond the grid and the
        // scroll area.
        m_feedback = new SuperGridGhost(dragged->content()->grab(), m_dragSize, window());
        m_feedback->moveCardTo(window()->mapFromGlobal(m_gridOrigin + m_destinationOffset));
        m_feedback->show();
        m_feedback->raise();
    }
    placeTiles();
}

void SuperGrid::handleDragUpdate(const QPointF &globalPosition, const QPointF &delta)
{
    if (m_dragIndex < 0)
        return;
    // Only the vertical movement is followed, because autoScroll compares just the top and bottom
    // edges.
    m_dragRect.translate(0, delta.y());
    if (m_feedback)
        m_feedback->moveCardTo(window()->mapFromGlobal(globalPosition - m_grabOffset));
    autoScroll();
    // autoScroll may just have moved the grid, so the origin is asked for afresh and not taken
    // from m_gridOrigin.
    const QPointF local = globalPosition - mapToGlobal(QPointF(0, overhang));
    const int hovered = tileAt(local);
    // Only a change of tile asks for a move. Entering a gap stores -1, so coming back to the same
    // tile asks again.
    if (hovered != m_hoverTile) {
        m_hoverTile = hovered;
        if (hovered >= 0)
            handleWillEnter(hovered);
    }
}

// Tests the tiles where they are now, displacements included, and leaves out the dragged one. It
// goes backwards because later frames are stacked above earlier ones. The result is -1 over a gap.
int SuperGrid::tileAt(const QPointF &gridPosition) const
{
    const QList<QRectF> rects = slotRects(gridWidth());
    for (qsizetype i = rects.size() - 1; i >= 0; --i) {
        if (i == m_dragIndex)
            continue;
        if (rects[i].translated(displacement(static_cast<int>(i))).contains(gridPosition))
            return static_cast<int>(i);
    }
    return -1;
}

// The delay keeps tiles that the pointer merely sweeps across from setting off a re-flow.
void SuperGrid::handleWillEnter(int index)
{
    m_debouncer.call(
        this, FunctionTag::handleWill, [this, index] { handleWill(index); }, 300ms);
}

// Takes a tile index and finds the position it holds now. Dragging tile 0 over tile 2 in the order
// [0, 1, 2] gives t = 2, the order [1, 2, 0] and the target position 2.
void SuperGrid::handleWill(int index)
{
    if (m_dragIndex < 0 || m_dragIndex >= m_measuredOffsets.size())
        return;
    const int t = static_cast<int>(m_order.indexOf(index));
    if (t < 0 || t == m_targetPosition)
        return;
    // The dragged item stands at the target position; move it to t.
    superGridMove(m_order, m_targetPosition, t);
    m_order[t] = m_dragIndex;
    m_targetPosition = t;
    transform();
}

// Moves the tiles from where they are now to where m_order puts them, and runs the callback at the
// end. It changes neither m_live nor the frames, so it can be repeated during a drag.
void SuperGrid::transform(std::function<void()> then)
{
    const QList<QPointF> offsets
        = superGridReflow(m_measuredSizes, m_order, m_gridSize, m_mainAxisSpacing, m_crossAxisSpacing);
    m_displacementTargets.clear();
    for (qsizetype p = 0; p < m_order.size() && p < offsets.size(); ++p) {
        const int j = m_order[p];
        // A tile measured at (110, 0) that now belongs at (0, 0) gets the target (-110, 0). A tile
        // taken out of m_order gets no target.
        m_displacementTargets.insert(j, offsets[p] - m_measuredOffsets.value(j));
    }
    // The current displacements are read before m_displacements is replaced and the controller
    // stopped, so a tile caught in mid-flight goes on from where it is seen.
    QMap<int, Displacement> next;
    for (auto it = m_displacementTargets.cbegin(); it != m_displacementTargets.cend(); ++it)
        next.insert(it.key(), { displacement(it.key()), it.value() });
    m_displacements = next;
    // A delete without a drag has no target position and leaves the destination alone.
    if (m_targetPosition != -1)
        m_destinationOffset = offsets.value(m_targetPosition);
    // A re-flow that replaces a running one lets the earlier one go on at once.
    if (auto previous = std::exchange(m_afterTransform, {}))
        previous();
    m_transformController->stop();
    const int ms = material::Motion::scaled(300ms);
    if (ms <= 0) {
        m_transformController->setDuration(1);
        // Jumps to the end of the animation, where displacement gives the full targets.
        m_transformController->setCurrentTime(1);
        placeTiles();
        if (then)
            then();
        return;
    }
    m_afterTransform = std::move(then);
    m_transformController->setDuration(ms);
    m_transformController->start();
}

void SuperGrid::handleDragEnd(const QPointF &feedbackTopLeft)
{
    if (m_targetPosition == -1)
        return;
    // Builds the list that m_order describes: with A, B, C and tile 0 dropped at position 2,
    // taking A out and inserting it at 2 gives B, C, A.
    QList<SuperGridTile> copy = m_live;
    if (m_dragIndex >= 0 && m_dragIndex < copy.size()) {
        const SuperGridTile moved = copy.takeAt(m_dragIndex);
        copy.insert(std::clamp<qsizetype>(m_targetPosition, 0, copy.size()), moved);
    }
    m_orderedItems = copy;
    // Kept for commitDrop; m_live stays as it is meanwhile, because the frames and displacements
    // still use its indices.
    m_dropCopy = copy;
    // A hover call still waiting would change the order after the new list has been settled.
    m_debouncer.cancel(FunctionTag::handleWill);

    const QPointF from = feedbackTopLeft - m_gridOrigin;
    m_fakeTileAnimation = std::make_pair(from, m_destinationOffset);
    // Set before placeTiles, which reads it to empty the slot and stop the shaking.
    m_transforming = true;
    m_transformCompleter = Completer<bool>();
    delete m_feedback;
    m_feedback = nullptr;
    delete m_fakeTile;
    m_fakeTile = nullptr;
    if (SuperGridTileFrame *dragged = frame(m_dragIndex); dragged && dragged->content()) {
        m_fakeTile = new SuperGridGhost(dragged->content()->grab(), m_dragSize, this);
        m_fakeTile->moveCardTo(from + QPointF(0, overhang));
        m_fakeTile->show();
        m_fakeTile->raise();
    }
    placeTiles();
    if (superGridMotionOff()) {
        // Without motion there is no spring to wait for, but the frame's release handler still
        // gets to finish before the frames are replaced.
        QTimer::singleShot(0, this, &SuperGrid::commitDrop);
        return;
    }
    m_fakeDragController->animate(0, 1);
}

// Ends a drop once the ghost has arrived: the new list goes live and the drag state is cleared.
// The first call clears m_transforming, so a further one does nothing.
void SuperGrid::commitDrop()
{
    if (!m_transforming)
        return;
    if (m_transformCompleter)
        m_transformCompleter->complete(true);
    // Cleared before setLive, whose rebuild places the new frames and would otherwise put them in
    // the modes of a running drop.
    m_transforming = false;
    m_fakeTileAnimation.reset();
    delete m_fakeTile;
    m_fakeTile = nullptr;
    // The displacements are keyed by the old tile indices and would shift the wrong tiles once
    // setLive has renumbered them.
    m_displacementTargets.clear();
    m_displacements.clear();
    m_afterTransform = {};
    setLive(m_dropCopy);
    m_dropCopy.clear();
    // Comes last, since it sizes m_measuredSizes from the new list and clears the old drag index.
    resetState();
}

// Closes the gap first and drops the item afterwards. Deleting tile 1 of three re-flows the order
// [0, 2], while m_live keeps all three items until the movement ends and the indices still hold.
// An index out of range is ignored.
void SuperGrid::handleDelete(int index)
{
    if (index < 0 || index >= m_live.size())
        return;
    preTransformState();
    m_order.removeAll(index);
    transform([this, index] {
        QList<SuperGridTile> rest = m_live;
        rest.removeAt(index);
        m_displacements.clear();
        setLive(rest);
        resetState();
    });
}

// Scrolls the surrounding area while the dragged tile is near its upper or lower edge; it runs on
// each drag update and not on a timer.
void SuperGrid::autoScroll()
{
    if (!m_scrollView)
        return;
    QWidget *viewport = m_scrollView->viewport();
    const QRectF view(viewport->mapToGlobal(QPointF(0, 0)), QSizeF(viewport->size()));
    QScrollBar *bar = m_scrollView->verticalScrollBar();
    constexpr double edge = 40;
    // The step grows with the depth into the 40 px zone and is capped at 40: a tile whose top is
    // 10 px below the view's top scrolls by 30.
    if (m_dragRect.top() < view.top() + edge && bar->value() > bar->minimum())
        bar->setValue(bar->value() - static_cast<int>(std::ceil(std::min(edge, view.top() + edge - m_dragRect.top()))));
    else if (m_dragRect.bottom() > view.bottom() - edge && bar->value() < bar->maximum())
        bar->setValue(
            bar->value() + static_cast<int>(std::ceil(std::min(edge, m_dragRect.bottom() - view.bottom() + edge))));
}

void SuperGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTiles();
}

bool SuperGrid::event(QEvent *event)
{
    // The frames are not managed by a QLayout, so the grid answers a layout request by placing
    // them itself.
    if (event->type() == QEvent::LayoutRequest)
        placeTiles();
    return QWidget::event(event);
}
