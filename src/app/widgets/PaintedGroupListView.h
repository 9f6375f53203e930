#pragma once

#include <QColor>
#include <QFont>
#include <QListView>

#include <optional>

#include "enum/Enums.h"

class QTimer;

/// A list painted row by row as one rounded group, so lists of thousands stay
/// cheap. Rows may be dragged to a new place after a press and hold; a
/// released press that was no drag is a tap of the row.
class PaintedGroupListView : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PaintedGroupListView)

public:
    /// The padding inside a row and the gap between the parts of a row.
    static constexpr int rowPadding = 16;
    static constexpr int partGap = 8;

    ~PaintedGroupListView() override;

    /// The row being dragged, if any.
    [[nodiscard]] std::optional<int> dragRow() const { return m_dragRow; }
    /// Moves row `from` into the gap before row `gap` (counted with the
    /// dragged row still in place), as a drop does.
    virtual void dropRow(int from, int gap) = 0;

    /// The painted place of a row within the row's rectangle `rowRect`.
    [[nodiscard]] static QRectF frameIn(const QRect &rowRect);
    /// A scheme colour at `opacity` of its own alpha.
    [[nodiscard]] static QColor schemeColor(QRgb rgb, qreal opacity = 1.0);
    /// The filled card of a row at `position` in the group, highlighted when
    /// `highlighted`; outlined in the error colour when `invalid`, else with a
    /// divider below unless it ends the group.
    static void paintRowCard(QPainter &p, const QRectF &frame, ItemPosition position, bool highlighted, bool invalid);

    /// The title line and the subtitle line below it, centred in the row.
    struct RowText
    {
        QString title;
        QFont titleFont;
        qreal titleHeight = 0;
        QColor titleColor;
        /// Not drawn when empty.
        QString subtitle;
        QFont subtitleFont;
        /// Counted for the centring even when the subtitle is empty.
        qreal subtitleHeight = 0;
        QColor subtitleColor;
    };
    /// Paints `text` between `left` and `right` of the row's `frame`, each line elided.
    static void paintRowText(QPainter &p, const QRectF &frame, qreal left, qreal right, const RowText &text);

protected:
    explicit PaintedGroupListView(QWidget *parent = nullptr);

    /// The painted place of a row, in viewport coordinates.
    [[nodiscard]] QRect rowFrame(int row) const;
    /// Whether a press at `point` on `row` starts the hold that begins a drag.
    [[nodiscard]] virtual bool holdStartsDrag(int row, const QPoint &point) const = 0;
    /// A press released at `point` on `row` that was no drag; `pressedRow` is
    /// where the press landed.
    virtual void tapRow(int row, const QPoint &point, std::optional<int> pressedRow) = 0;
    /// Whether moving the pointer away during the hold cancels it.
    void setMoveCancelsHold(bool cancels) { m_moveCancelsHold = cancels; }
    /// Stops a hold or a drag in progress.
    void endDrag();

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void startDrag();
    /// The gap before the first row whose middle lies below `y`.
    [[nodiscard]] int gapAt(int y) const;

    QTimer *m_holdTimer;
    bool m_moveCancelsHold = true;
    std::optional<int> m_pressedRow;
    QPoint m_pressPoint;
    std::optional<int> m_dragRow;
    int m_dropGap = -1;
};
