#pragma once

#include "models/TrackerInfo.h"
#include "widgets/RecordListModel.h"

/// The connections or requests a page shows, one row each, in the order given.
class TrackerInfoListModel final : public RecordListModel<TrackerInfo>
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
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};
