/*
 * Draws the parts that rows share, the outlined chip, the divider and the hover tint, in colours
 * read from the theme at each call, and decides whether an event counts as a click on a row. The
 * chip and the divider save and restore the painter, so a caller's pen, brush and font survive
 * them.
 */
#include "views/connections/RowPainting.h"

#include <QFontMetrics>
#include <QModelIndex>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/Theme.h"

namespace
{
    constexpr int rowChipLabelPadding = 12;
    constexpr qreal rowChipRadius = 8;
}

int RowPainting::chipWidth(const QFontMetrics &metrics, const QString &label)
{
    // A label 40 wide gives 40 + 2 * 12 = 64. paintChip takes the same 12 off each side, so the
    // two have to change together.
    return metrics.horizontalAdvance(label) + 2 * rowChipLabelPadding;
}

void RowPainting::paintChip(QPainter &painter, const QRect &rect, const QString &label, const QFont &font,
    const QColor &labelColor, bool hovered)
{
    const auto &theme = material::Theme::instance();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1-wide outline on pixel centres, which keeps it sharp
    // under antialiasing and inside rect.
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (hovered)
        painter.fillPath(
            [&] {
                QPainterPath path;
                path.addRoundedRect(box, rowChipRadius, rowChipRadius);
                return path;
            }(),
            theme.color(&material::ColorScheme::onSurfaceVariant, 0.08));
    painter.setPen(QPen(theme.color(&material::ColorScheme::outlineVariant), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, rowChipRadius, rowChipRadius);
    painter.setFont(font);
    painter.setPen(labelColor);
    painter.drawText(
        rect.adjusted(rowChipLabelPadding, 0, -rowChipLabelPadding, 0), Qt::AlignCenter | Qt::TextSingleLine, label);
    painter.restore();
}

void RowPainting::paintDivider(QPainter &painter, const QRect &rowRect)
{
    painter.save();
    painter.setPen(QPen(material::Theme::instance().color(&material::ColorScheme::outlineVariant, 0.6), 1));
    // QRect::bottom() is the last line inside the rectangle, so the divider belongs to this row
    // and not to the next.
    painter.drawLine(rowRect.left(), rowRect.bottom(), rowRect.right(), rowRect.bottom());
    painter.restore();
}

void RowPainting::paintRowHighlight(QPainter &painter, const QRect &rowRect, bool hovered)
{
    if (hovered)
        painter.fillRect(rowRect, material::Theme::instance().color(&material::ColorScheme::onSurface, 0.04));
}

std::optional<QPoint> RowPainting::rowClickPoint(const QEvent *event, const QModelIndex &index, int rowCount)
{
    // The type is tested before the cast below, which holds only for a mouse event.
    if (event->type() != QEvent::MouseButtonRelease || !index.isValid() || index.row() >= rowCount)
        return std::nullopt;
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return std::nullopt;
    return mouse->position().toPoint();
}
