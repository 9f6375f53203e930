#pragma once

#include <QCoroTask>

#include <functional>
#include <optional>

#include "models/LogsState.h"
#include "providers/StateContainer.h"
#include "views/connections/LiveListPage.h"

class GlobalState;
class LogListModel;
class Throttler;

/// The log of this run, newest line on top, redrawn at most once per 300 ms,
/// filtered by level chips and a search text; the whole log can be copied
/// or exported with a state snapshot in front and secrets masked.
class LogsView final : public LiveListPage<LogsState, Log, LogListModel>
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

    explicit LogsView(Dependencies dependencies, QWidget *parent = nullptr);
    ~LogsView() override;

    /// Copies the snapshot and every line (not only the filtered ones);
    /// the number of lines copied, nothing when it failed.
    QCoro::Task<std::optional<int>> handleCopy();
    /// Exports the snapshot and every line to a file; its path, nothing
    /// when it failed.
    QCoro::Task<std::optional<QString>> handleExport();

private:
    StateContainer &m_container;
    GlobalState &m_global;
    std::function<void(const QString &)> m_setClipboardText;
    StateSubscription m_subscription;
};
