#pragma once

#include <chrono>
#include <functional>

#include "models/TrackerInfosState.h"
#include "providers/BoundedList.h"
#include "providers/StateContainer.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonScaffold.h"

class AutoScrollButton;
class Clock;
class NewestFollower;
class QListView;
class QStackedWidget;
class Throttler;
class TrackerInfoDelegate;
class TrackerInfoListModel;

/// The connection requests the core reported in this run, newest on top,
/// redrawn at most once per 300 ms however fast they arrive, filtered by
/// keyword chips and a search text, following the newest while auto-scroll
/// is on.
class RequestsView final : public CommonScaffold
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

    static constexpr std::chrono::milliseconds throttleWindow { 300 };

    explicit RequestsView(Dependencies dependencies, QWidget *parent = nullptr);
    ~RequestsView() override;

    [[nodiscard]] const TrackerInfosState &state() const { return m_state; }
    [[nodiscard]] QListView *listView() const { return m_list; }
    [[nodiscard]] const TrackerInfoListModel &model() const { return *m_model; }
    [[nodiscard]] AutoScrollButton *autoScrollButton() const { return m_autoScroll; }
    [[nodiscard]] const AdaptivePresenter &presenter() const { return m_presenter; }
    /// How often the shown list has been rebuilt.
    [[nodiscard]] int redrawCount() const { return m_redraws; }

    void onSearch(const QString &query);
    void onKeywordsUpdate(const QStringList &keywords);
    void setAutoScrollToEnd(bool on);
    void showDetails(int row);

private:
    void receive(const BoundedList<TrackerInfo> &requests);
    void throttledUpdate();
    void setState(const TrackerInfosState &state);
    void rebuild(bool itemsChanged);

    Throttler &m_throttler;
    AdaptivePresenter m_presenter;
    TrackerInfosState m_state;
    BoundedList<TrackerInfo> m_latest;
    StateSubscription m_subscription;
    int m_redraws = 0;
    TrackerInfoListModel *m_model;
    TrackerInfoDelegate *m_delegate;
    QListView *m_list;
    QStackedWidget *m_stack;
    NewestFollower *m_follower;
    AutoScrollButton *m_autoScroll;
};
