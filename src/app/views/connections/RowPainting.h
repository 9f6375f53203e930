#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

#include <optional>

class QEvent;
class QModelIndex;
class QPainter;

/// Drawing shared by the rows of the connections, requests and logs lists.
/// Everything is drawn as plain text: names and payloads from the core are
/// never read as markup.
namespace RowPainting
{
    inline constexpr int horizontalPadding = 16;
    inline constexpr int verticalPadding = 12;
    inline constexpr int chipHeight = 32;
    inline constexpr int chipGap = 6;

    /// Width of an action chip labelled `label` in `font`.
    [[nodiscard]] int chipWidth(const QFontMetrics &metrics, const QString &label);
    /// An outlined action chip, its label in `labelColor`.
    void paintChip(QPainter &painter, const QRect &rect, const QString &label, const QFont &font,
        const QColor &labelColor, bool hovered);
    /// The full-width divider under a row.
    void paintDivider(QPainter &painter, const QRect &rowRect);
    /// The hover and press highlight of a row.
    void paintRowHighlight(QPainter &painter, const QRect &rowRect, bool hovered);
    /// Where a left-button release landed, when `event` is one on a row below
    /// `rowCount`; rows may have gone since the view last laid out.
    [[nodiscard]] std::optional<QPoint> rowClickPoint(const QEvent *event, const QModelIndex &index, int rowCount);
}
