/*
 * Turns left presses on a painted list into taps or drags and supplies the painting that its
 * subclasses share. A press records its row, and if the subclass agrees the hold timer starts;
 * when it fires, that row becomes the dragged one. Moves then only shift the drop gap, and the
 * release passes row and gap to dropRow(). A release without a drag goes to tapRow() instead. Both
 * release paths call endDrag() first, so the subclass is called with the gesture state already
 * cleared.
 */
#include "widgets/PaintedGroupListView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

#include "color/ColorScheme.h"
#include "theme/Colors.h"
#include "theme/Theme.h"
#include "widgets/CommonCard.h"
#include "widgets/ListItem.h"

namespace
{
    /// Rows keep this far from the list's sides.
    constexpr int paintedSideMargin = 16;
    constexpr int paintedHoldToDragMs = 400;
    /// Inner corners of the rows between the group's ends.
    constexpr qreal paintedRowInnerRadius = 4;
    /// How far the pointer may wander during the hold.
    constexpr int paintedHoldSlop = 8;
}

PaintedGroupListView::PaintedGroupListView(QWidget *parent)
    : QListView(parent)
    , m_holdTimer(new QTimer(this))
{
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With tracking on, moves also arrive while no button is down, so mouseMoveEvent() can't
    // assume that a press came before.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(paintedHoldToDragMs);
    connect(m_holdTimer, &QTimer::timeout, this, &PaintedGroupListView::startDrag);
}

PaintedGroupListView::~PaintedGroupListView() = default;

QColor PaintedGroupListView::schemeColor(QRgb rgb, qreal opacity)
{
    return material::withOpacity(QColor::fromRgba(rgb), opacity);
}

void PaintedGroupListView::paintRowCard(
    QPainter &p, const QRectF &frame, ItemPosition position, bool highlighted, bool invalid)
{
    const material::ColorScheme &scheme = material::Theme::instance().scheme();
    const QPainterPath path = DecorationListItem::groupPath(frame, position, paintedRowInnerRadius);
    p.fillPath(path, CommonCard::backgroundColor(CommonCardType::filled, highlighted));
    // The error outline takes the place of the divider. A valid row gets a divider only at the
    // start or in the middle of the group, so none is drawn below the last row.
    if (invalid) {
        p.setPen(QPen(schemeColor(scheme.error), 1));
        p.drawPath(path);
    } else if (position == ItemPosition::start || position == ItemPosition::middle) {
        p.setPen(QPen(schemeColor(scheme.outlineVariant, 0.6), 1));
        // The half pixel centres the one-wide line inside the row: with a bottom edge at 56 it
        // runs at 55.5 and fills 55 to 56, so the next row does not paint over half of it.
        p.drawLine(QPointF(frame.left() + rowPadding, frame.bottom() - 0.5),
            QPointF(frame.right() - rowPadding, frame.bottom() - 0.5));
    }
}

void PaintedGroupListView::paintRowText(QPainter &p, const QRectF &frame, qreal left, qreal right, const RowText &text)
{
    // When the parts beside the text leave no room, right may fall below left; the width then
    // becomes 0 instead of negative.
    const qreal width = std::max<qreal>(0, right - left);
    // Title and subtitle are centred as one block. A frame 64 high with lines of 24 and 16 starts
    // the title 12 below the frame's top and the subtitle at 36.
    const qreal top = frame.top() + (frame.height() - text.titleHeight - text.subtitleHeight) / 2;
    p.setFont(text.titleFont);
    p.setPen(text.titleColor);
    p.drawText(QRectF(left, top, width, text.titleHeight), Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetricsF(text.titleFont).elidedText(text.title, Qt::ElideRight, width));
    if (text.subtitle.isEmpty())
        return;
    p.setFont(text.subtitleFont);
    p.setPen(text.subtitleColor);
    p.drawText(QRectF(left, top + text.titleHeight, width, text.subtitleHeight), Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetricsF(text.subtitleFont).elidedText(text.subtitle, Qt::ElideRight, width));
}

QRectF PaintedGroupListView::frameIn(const QRect &rowRect)
{
    return QRectF(rowRect).adjusted(paintedSideMargin, 0, -paintedSideMargin, 0);
}

QRect PaintedGroupListView::rowFrame(int row) const
{
    return frameIn(visualRect(model()->index(row, 0))).toRect();
}

// Gives a gap from 0 to the row count, 0 for an empty model. With three rows 40 high from 0 on,
// the middles are 19, 59 and 99: y = 50 lies above the second and not above the first, so the gap
// is 1. Both y and the row rectangles are in viewport coordinates, so scrolling needs no
// correction.
int PaintedGroupListView::gapAt(int y) const
{
    // Rows stand in order, so halving finds the first middle below y.
    int low = 0;
    int high = model()->rowCount();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (y < visualRect(model()->index(middle, 0)).center().y())
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

void PaintedGroupListView::startDrag()
{
    if (!m_pressedRow)
        return;
    m_dragRow = m_pressedRow;
    // The gap starts at the row's own place, so a release without any move calls dropRow() with
    // equal row and gap.
    m_dropGap = *m_pressedRow;
    viewport()->update();
}

// Resets everything a gesture has set, so callers must copy the rows and the gap they still need
// beforehand.
void PaintedGroupListView::endDrag()
{
    m_holdTimer->stop();
    m_dragRow.reset();
    m_pressedRow.reset();
    m_dropGap = -1;
    viewport()->update();
}

void PaintedGroupListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    // A press on empty space is remembered as no row; if it is released over a row, tapRow() still
    // runs, with an empty pressed row.
    m_pressedRow = index.isValid() ? std::optional<int>(index.row()) : std::nullopt;
    m_pressPoint = point;
    if (m_pressedRow && holdStartsDrag(*m_pressedRow, point))
        m_holdTimer->start();
    event->accept();
}

void PaintedGroupListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragRow) {
        m_dropGap = gapAt(event->position().toPoint().y());
        viewport()->update();
        event->accept();
        return;
    }
    // The distance is the sum of both axes: 5 across and 4 down make 9, above the slop of 8. Only
    // the timer stops; the pressed row stays, so the release can still be a tap.
    if (m_moveCancelsHold && m_holdTimer->isActive()
        && (event->position().toPoint() - m_pressPoint).manhattanLength() > paintedHoldSlop)
        m_holdTimer->stop();
    QListView::mouseMoveEvent(event);
}

void PaintedGroupListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (m_dragRow) {
        // Copied first because endDrag() clears both.
        const int from = *m_dragRow;
        const int gap = m_dropGap;
        endDrag();
        dropRow(from, gap);
        return;
    }
    const std::optional<int> pressed = m_pressedRow;
    endDrag();
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    // The tapped row is the one under the release, which may differ from the pressed one; tapRow()
    // gets both and decides.
    if (index.isValid())
        tapRow(index.row(), point, pressed);
}

void PaintedGroupListView::paintEvent(QPaintEvent *event)
{
    // The base class paints the rows first, so the drop line ends up on top of them.
    QListView::paintEvent(event);
    if (!m_dragRow || m_dropGap < 0)
        return;
    QPainter p(viewport());
    p.setPen(QPen(schemeColor(material::Theme::instance().scheme().primary), 2));
    const int count = model()->rowCount();
    // A gap equal to the row count has no row after it, so the line goes to the bottom of the last
    // row: with 3 rows, gap 3 uses row 2.
    const int y = m_dropGap < count ? visualRect(model()->index(m_dropGap, 0)).top()
                                    : visualRect(model()->index(count - 1, 0)).bottom();
    p.drawLine(paintedSideMargin, y, viewport()->width() - paintedSideMargin, y);
}
