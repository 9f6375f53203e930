#pragma once

#include <QAbstractListModel>
#include <QList>

#include "models/TrackerInfo.h"

/// The connections or requests a page shows, one row each, in the order given.
class TrackerInfoListModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrackerInfoListModel)

public:
    enum Role
    {
        idRole = Qt::UserRole + 1,
    };

    explicit TrackerInfoListModel(QObject *parent = nullptr);

    /// Replaces the rows; rows whose records are unchanged are not reported.
    void setItems(QList<TrackerInfo> items);
    [[nodiscard]] const QList<TrackerInfo> &items() const { return m_items; }
    [[nodiscard]] const TrackerInfo &at(int row) const { return m_items.at(row); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<TrackerInfo> m_items;
};
