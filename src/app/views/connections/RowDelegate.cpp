/*
 * Runs the frame around a list row: paint draws the highlight, the row's content and the divider
 * in that order, and editorEvent turns a left-button release into rowClicked. Both first check the
 * row against the model's current row count, because an index from the view's last layout can
 * point past the end once rows have gone.
 */
#include "views/connections/RowDelegate.h"

#include <QPainter>

#include "views/connections/RowPainting.h"

RowDelegate::RowDelegate(const QAbstractItemModel &rows, int (*rowHeight)(), QObject *parent)
    : QStyledItemDelegate(parent)
    , m_rows(rows)
    , m_rowHeight(rowHeight)
{
}

void RowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= m_rows.rowCount())
        return;
    const QRect rect = option.rect;
    painter->save();
    RowPainting::paintRowHighlight(*painter, rect, option.state.testFlag(QStyle::State_MouseOver));
    // The row number is below rowCount() here, so paintRow may index the model directly.
    paintRow(painter, rect, index.row());
    RowPainting::paintDivider(*painter, rect);
    painter->restore();
}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return { option.rect.width(), m_rowHeight() };
}

bool RowDelegate::editorEvent(
    QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const std::optional<QPoint> clicked = RowPainting::rowClickPoint(event, index, m_rows.rowCount());
    if (!clicked)
        return false;
    rowClicked(index.row(), option.rect, *clicked);
    return true;
}
