#pragma once

#include <QScrollArea>

#include "models/TrackerInfo.h"

class AdaptivePresenter;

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

/// Opens the details of `info` under `title`: a side sheet, or a page in the
/// mobile view.
void showTrackerInfoDetails(
    const AdaptivePresenter &presenter, QWidget *context, const TrackerInfo &info, const QString &title);
