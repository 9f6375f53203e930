#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

#include "models/LogsState.h"
#include "providers/BoundedList.h"
#include "providers/StateContainer.h"
#include "widgets/CommonScaffold.h"

class AutoScrollButton;
class GlobalState;
class LogDelegate;
class LogListModel;
class NewestFollower;
class QListView;
class QStackedWidget;
class Throttler;

/// The log of this run, newest line on top, redrawn at most once per 300 ms,
/// filtered by level chips and a search text; the whole log can be copied
/// or exported with a state snapshot in front and secrets masked.
class LogsView final : public CommonScaffold
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogsView)

public:
    struct Dependencies
    {
        StateContainer &container;
        Throttler &throttler;
        /// Runs copy and export and shows their outcome.
        GlobalState &global;
        /// Puts text on the clipboard; the system clipboard by default.
        std::function<void(const QString &)> setClipboardText {};
    };

    static constexpr std::chrono::milliseconds throttleWindow { 300 };

    explicit LogsView(Dependencies dependencies, QWidget *parent = nullptr);
    ~LogsView() override;

    [[nodiscard]] const LogsState &state() const { return m_state; }
    [[nodiscard]] QListView *listView() const { return m_list; }
    [[nodiscard]] const LogListModel &model() const { return *m_model; }
    [[nodiscard]] AutoScrollButton *autoScrollButton() const { return m_autoScroll; }
    /// How often the shown list has been rebuilt.
    [[nodiscard]] int redrawCount() const { return m_redraws; }

    void onSearch(const QString &query);
    void onKeywordsUpdate(const QStringList &keywords);
    void setAutoScrollToEnd(bool on);
    /// Copies the snapshot and every line (not only the filtered ones);
    /// the number of lines copied, nothing when it failed.
    QCoro::Task<std::optional<int>> handleCopy();
    /// Exports the snapshot and every line to a file; its path, nothing
    /// when it failed.
    QCoro::Task<std::optional<QString>> handleExport();

private:
    void receive(const BoundedList<Log> &logs);
    void throttledUpdate();
    void setState(const LogsState &state);
    void rebuild(bool itemsChanged);

    StateContainer &m_container;
    Throttler &m_throttler;
    GlobalState &m_global;
    std::function<void(const QString &)> m_setClipboardText;
    LogsState m_state;
    BoundedList<Log> m_latest;
    StateSubscription m_subscription;
    int m_redraws = 0;
    LogListModel *m_model;
    LogDelegate *m_delegate;
    QListView *m_list;
    QStackedWidget *m_stack;
    NewestFollower *m_follower;
    AutoScrollButton *m_autoScroll;
};
