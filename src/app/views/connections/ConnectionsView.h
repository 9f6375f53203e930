#pragma once

#include <QCoroTask>
#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <memory>

#include "models/TrackerInfosState.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonScaffold.h"

class Clock;
class ClockTimer;
class CoreController;
class QListView;
class QStackedWidget;
class TrackerInfoDelegate;
class TrackerInfoListModel;

/// The connections the core carries now, fetched again one second after
/// each fetch ends, filtered by keyword chips and a search text; a row
/// closes its connection or opens its details, the app bar closes them all.
class ConnectionsView final : public CommonScaffold
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionsView)

public:
    /// What the page asks of the core.
    struct Operations
    {
        std::function<QCoro::Task<tl::expected<QList<TrackerInfo>, QString>>()> getConnections;
        std::function<QCoro::Task<>(QString id)> closeConnection;
        std::function<QCoro::Task<>()> closeConnections;

        /// The core controller's operations; it must outlive the page.
        [[nodiscard]] static Operations of(CoreController &controller);
    };

    struct Dependencies
    {
        Operations operations;
        Clock &clock;
        /// Where a failed fetch is logged; nothing is logged without one.
        std::function<void(const QString &warning)> logWarning {};
        /// Whether details open as a page (else as a side sheet).
        std::function<bool()> isMobileView {};
    };

    static constexpr std::chrono::milliseconds refreshInterval { 1000 };

    explicit ConnectionsView(Dependencies dependencies, QWidget *parent = nullptr);
    ~ConnectionsView() override;

    [[nodiscard]] const TrackerInfosState &state() const { return m_state; }
    [[nodiscard]] QListView *listView() const { return m_list; }
    [[nodiscard]] const TrackerInfoListModel &model() const { return *m_model; }
    [[nodiscard]] const TrackerInfoDelegate &delegate() const { return *m_delegate; }
    [[nodiscard]] const AdaptivePresenter &presenter() const { return m_presenter; }
    /// Whether a refresh step or its timer is pending.
    [[nodiscard]] bool isRefreshing() const { return m_cycleRunning; }

    /// Fetches the list now and shows it.
    QCoro::Task<> updateConnections();
    /// Closes one connection, then fetches the list at once.
    QCoro::Task<> handleBlockConnection(QString id);
    /// Closes every connection, then fetches the list at once.
    QCoro::Task<> handleCloseAll();
    void onSearch(const QString &query);
    void onKeywordsUpdate(const QStringList &keywords);
    /// Opens the details of the shown row.
    void showDetails(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scheduleStep();
    QCoro::Task<> runStep();
    void setState(const TrackerInfosState &state);
    void rebuild();

    Operations m_operations;
    Clock &m_clock;
    std::function<void(const QString &)> m_logWarning;
    AdaptivePresenter m_presenter;
    TrackerInfosState m_state;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_cycleRunning = false;
    bool m_fetchFailing = false;
    TrackerInfoListModel *m_model;
    TrackerInfoDelegate *m_delegate;
    QListView *m_list;
    QStackedWidget *m_stack;
};
