/*
 * Turns a new list of records into a model reset when the ids or their order differ, and otherwise
 * into at most one dataChanged, which leaves a view's selection and scroll position alone.
 */
#include "views/connections/TrackerInfoListModel.h"

#include <algorithm>

TrackerInfoListModel::TrackerInfoListModel(QObject *parent)
    : RecordListModel(parent)
{
}

void TrackerInfoListModel::setItems(QList<TrackerInfo> items)
{
    // The sizes are compared first because std::equal reads as many records from m_items as items
    // has.
    const bool sameRows = items.size() == m_items.size()
        && std::equal(items.cbegin(), items.cend(), m_items.cbegin(),
            [](const TrackerInfo &lhs, const TrackerInfo &rhs) { return lhs.id == rhs.id; });
    if (!sameRows) {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
        return;
    }
    // Same connections with new figures: repaint only what changed.
    int first = -1;
    int last = -1;
    for (int row = 0; row < items.size(); ++row) {
        if (items.at(row) == m_items.at(row))
            continue;
        if (first < 0)
            first = row;
        last = row;
    }
    m_items = std::move(items);
    // One range runs from the first change to the last: changes in rows 2 and 5 report rows 3 and
    // 4 as well. It is sent after the move, so a view that reads at once gets the new records.
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
}

QVariant TrackerInfoListModel::data(const QModelIndex &index, int role) const
{
    const TrackerInfo *info = record(index);
    if (!info)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return info->desc();
    case idRole:
        return info->id;
    default:
        return {};
    }
}
