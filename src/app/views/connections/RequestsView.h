#pragma once

#include <functional>

#include "models/TrackerInfosState.h"
#include "providers/StateContainer.h"
#include "views/connections/LiveListPage.h"
#include "widgets/AdaptiveSheet.h"

class Clock;
class Throttler;
class TrackerInfoListModel;

/// The connection requests the core reported in this run, newest on top,
/// redrawn at most once per 300 ms however fast they arrive, filtered by
/// keyword chips and a search text, following the newest while auto-scroll
/// is on.
class RequestsView final : public LiveListPage<TrackerInfosState, TrackerInfo, TrackerInfoListModel>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RequestsView)

public:
    struct Dependencies
    {
        StateContainer &container;
        Throttler &throttler;
        Clock &clock;
        /// Whether details open as a page (else as a side sheet).
        std::function<bool()> isMobileView {};
    };

    explicit RequestsView(Dependencies dependencies, QWidget *parent = nullptr);
    ~RequestsView() override;

    [[nodiscard]] const AdaptivePresenter &presenter() const { return m_presenter; }

    void showDetails(int row);

private:
    AdaptivePresenter m_presenter;
    StateSubscription m_subscription;
};
