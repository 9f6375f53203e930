#pragma once

#include <QScrollArea>

#include "models/TrackerInfo.h"

/// The details of one connection: up to fifteen labelled values and its
/// proxy chain as chips. Values are plain, selectable text.
class TrackerInfoDetailView final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrackerInfoDetailView)

public:
    explicit TrackerInfoDetailView(TrackerInfo trackerInfo, QWidget *parent = nullptr);

    [[nodiscard]] const TrackerInfo &trackerInfo() const { return m_trackerInfo; }

private:
    TrackerInfo m_trackerInfo;
};
