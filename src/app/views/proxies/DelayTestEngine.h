#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/OwnerLifetime.h"
#include "models/Delay.h"
#include "models/Proxy.h"

class Clock;
class ClockTimer;
class StateContainer;

/// Runs the latency tests of the proxies page through the core and decides
/// what of the answers the cards show: a bounded pool per batch, one retry,
/// smoothing over the last three samples, and core events only for tests the
/// user started. Lives on the UI event loop for the life of the process.
class DelayTestEngine final
{
public:
    using GetDelay = std::function<QCoro::Task<tl::expected<Delay, QString>>(QString url, QString proxyName)>;

    struct Dependencies
    {
        StateContainer &container;
        Clock &clock;
        /// One latency test by the core (the controller answers -1 when the
        /// core stays silent).
        GetDelay getDelay;
        /// Stores a result where the cards read it.
        std::function<void(const Delay &)> setDelay;
    };

    static constexpr int maxWorkers = 12;
    static constexpr std::chrono::milliseconds retryDelay { 600 };
    static constexpr std::chrono::milliseconds releaseDelay { 2000 };
    static constexpr qint64 autoTestIntervalSeconds = 300;
    static constexpr int maxSamples = 3;
    /// A test shows its progress at least this long: a loopback node answers
    /// within a millisecond, and a result that replaces the progress at once
    /// looks as if nothing had been tested.
    static constexpr std::chrono::milliseconds minimumTestingShown { 450 };

    explicit DelayTestEngine(Dependencies dependencies);
    ~DelayTestEngine();
    DelayTestEngine(const DelayTestEngine &) = delete;
    DelayTestEngine &operator=(const DelayTestEngine &) = delete;

    /// Tests one proxy (through the node it finally leads to) and stores the
    /// result; `testUrl` is the test URL of the group it is shown in.
    QCoro::Task<tl::expected<void, QString>> proxyDelayTest(Proxy proxy, std::optional<QString> testUrl);
    /// Tests the list, at most 12 at a time, then raises the sort counter; the
    /// first error once all ended (the counter then stays).
    QCoro::Task<tl::expected<void, QString>> delayTest(QList<Proxy> proxies, std::optional<QString> testUrl);
    /// Tests the proxies without a stored value, only while connected and at
    /// most once per group every 300 s.
    QCoro::Task<tl::expected<void, QString>> autoTestUntested(
        QString groupName, QList<Proxy> proxies, std::optional<QString> testUrl);
    /// A latency pushed by the core; applied only for a key the user tests.
    void onCoreDelayEvent(const Delay &delay);
    /// The delay to store for a measured result.
    [[nodiscard]] Delay smoothDelay(const Delay &delay);

    [[nodiscard]] static QString keyOf(const QString &url, const QString &name);
    [[nodiscard]] bool isPending(const QString &url, const QString &name) const;
    /// How much longer a card should still show the test of this key as
    /// running, even when its result is in; zero when not.
    [[nodiscard]] std::chrono::milliseconds testingShownFor(const QString &url, const QString &name) const;
    /// Requests to the core that have not answered yet.
    [[nodiscard]] int inFlight() const { return m_inFlight; }

private:
    QCoro::Task<tl::expected<void, QString>> worker(
        std::shared_ptr<const QList<Proxy>> proxies, std::shared_ptr<int> next, std::optional<QString> testUrl);
    QCoro::Task<tl::expected<Delay, QString>> ask(QString url, QString name);
    void scheduleRelease(const QString &key);

    Dependencies m_deps;
    QHash<QString, int> m_pendingUserDelayTests;
    QHash<QString, QList<qint64>> m_delaySamples;
    QHash<QString, QDateTime> m_autoTestedAt;
    /// When the newest user test of a key started.
    QHash<QString, QDateTime> m_testStartedAt;
    std::vector<std::unique_ptr<ClockTimer>> m_releases;
    int m_inFlight = 0;
    OwnerLifetime m_lifetime;
};
