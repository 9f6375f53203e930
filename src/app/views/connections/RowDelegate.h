#pragma once

#include <QStyledItemDelegate>

/// The frame of a row in the connections, requests and logs lists: every row
/// has one height, a hover highlight and a divider, and a left click on a row
/// the model still holds goes to `rowClicked`.
class RowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RowDelegate)

public:
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const final;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const final;

protected:
    /// `rows` must outlive the delegate; `rowHeight` gives every row's height.
    RowDelegate(const QAbstractItemModel &rows, int (*rowHeight)(), QObject *parent);

    bool editorEvent(
        QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option, const QModelIndex &index) final;

    /// Draws row `row` between its highlight and its divider; the painter
    /// is restored afterwards.
    virtual void paintRow(QPainter *painter, const QRect &rect, int row) const = 0;
    /// A left click at `point` in row `row` drawn in `rowRect`; the row takes
    /// the click whatever this does.
    virtual void rowClicked(int row, const QRect &rowRect, QPoint point) = 0;

private:
    const QAbstractItemModel &m_rows;
    int (*m_rowHeight)();
};
