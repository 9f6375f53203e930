#pragma once

#include <QWidget>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>

#include "models/Log.h"
#include "providers/StateContainer.h"

class Clock;
class GlobalState;

/// What the developer page works with.
struct DeveloperViewServices
{
    StateContainer *container = nullptr;
    /// Messages and notices.
    GlobalState *global = nullptr;
    Clock *clock = nullptr;
    /// Wipes all user data, then the client exits.
    std::function<QCoro::Task<tl::expected<void, QString>>()> clearData;
    /// Deletes the files no profile or script owns.
    std::function<QCoro::Task<tl::expected<void, QString>>()> pruneCache;
};

/// "Developer mode": its switch, and the test and maintenance tools.
class DeveloperView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeveloperView)

public:
    static constexpr int testLogCount = 1000;

    explicit DeveloperView(DeveloperViewServices services, QWidget *parent = nullptr);
    ~DeveloperView() override;

    /// The test entries "[0]…" to "[999]…", each followed by random text.
    [[nodiscard]] static QList<Log> testLogs(Clock &clock);

    void showTestMessage();
    /// Appends the test entries to the in-app log in one update.
    void addTestLogs();
    /// Asks, then wipes all data.
    QCoro::Task<> clearData();
    QCoro::Task<> pruneCache();

Q_SIGNALS:
    void clearDataFinished();
    void pruneCacheFinished();

private:
    DeveloperViewServices m_services;
    StateSubscription m_subscription;
};
