/*
 * Measures proxy latencies and publishes them through the injected setDelay callback. A batch is
 * shared out among a limited number of workers, each of which runs proxyDelayTest() for one proxy
 * at a time. While a test is pending, delay events from the core for the same URL and name are
 * accepted too, and both sources pass positive values through the same smoothing. The coroutines
 * watch the engine's lifetime and stop using its members once it is gone.
 */
#include "views/proxies/DelayTestEngine.h"

#include <algorithm>

#include "common/Clock.h"
#include "core/ProxyGroups.h"
#include "models/Group.h"
#include "models/SelectedProxyState.h"
#include "providers/ConnectionState.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"

namespace
{
    tl::unexpected<QString> abandonedTest()
    {
        return tl::unexpected(QStringLiteral("the latency test was abandoned"));
    }
}

DelayTestEngine::DelayTestEngine(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

DelayTestEngine::~DelayTestEngine() = default;

QString DelayTestEngine::keyOf(const QString &url, const QString &name)
{
    return url + QLatin1Char('|') + name;
}

bool DelayTestEngine::isPending(const QString &url, const QString &name) const
{
    return m_pendingUserDelayTests.contains(keyOf(url, name));
}

// Returns how much of the minimum display time is left: the full minimum at the start, zero once
// it has passed or if no test was started. The clamp also holds the result to the minimum if the
// clock moves backwards.
std::chrono::milliseconds DelayTestEngine::testingShownFor(const QString &url, const QString &name) const
{
    const auto started = m_testStartedAt.constFind(keyOf(url, name));
    if (started == m_testStartedAt.constEnd())
        return std::chrono::milliseconds(0);
    const qint64 left = minimumTestingShown.count() - started.value().msecsTo(m_deps.clock.now());
    return std::chrono::milliseconds(std::clamp<qint64>(left, 0, minimumTestingShown.count()));
}

// Shows the lowest of the latest samples: after 120, 80 and 95 it gives 80 for as long as 80 is
// among the last maxSamples. A missing or non-positive value clears the samples and is passed on
// as it is, so old results do not hide a failure.
Delay DelayTestEngine::smoothDelay(const Delay &delay)
{
    const QString key = keyOf(delay.url, delay.name);
    if (!delay.value || *delay.value <= 0) {
        m_delaySamples.remove(key);
        return delay;
    }
    QList<qint64> &samples = m_delaySamples[key];
    samples.append(*delay.value);
    while (samples.size() > maxSamples)
        samples.removeFirst();
    Delay shown = delay;
    shown.value = *std::min_element(samples.cbegin(), samples.cend());
    return shown;
}

QCoro::Task<tl::expected<Delay, QString>> DelayTestEngine::ask(QString url, QString name)
{
    ++m_inFlight;
    const OwnerLifetime::Watch owner = m_lifetime.watch();
    auto asking = m_deps.getDelay(std::move(url), std::move(name));
    auto answer = co_await std::move(asking);
    // The counter belongs to the engine, so it is touched only if the engine outlived the request.
    if (owner)
        --m_inFlight;
    co_return answer;
}

QCoro::Task<tl::expected<void, QString>> DelayTestEngine::proxyDelayTest(Proxy proxy, std::optional<QString> testUrl)
{
    StateContainer &container = m_deps.container;
    const SharedList<Group> groups = container.read(groupsProvider);
    const Shared<TextMap> selected = container.read(selectedMapProvider);
    // A group name is resolved to the proxy it really uses, and that proxy's name and URL form the
    // key. A test URL found here wins over the caller's.
    const SelectedProxyState real = computeRealSelectedProxyState(proxy.name, groups.get(), selected);
    QString url = real.testUrl.value_or(QString()).trimmed();
    if (url.isEmpty())
        url = container.read(realTestUrlProvider(testUrl));
    if (real.proxyName.isEmpty())
        co_return tl::expected<void, QString> {};

    const QString name = real.proxyName;
    const QString key = keyOf(url, name);
    // A count rather than a flag, since tests of the same key can overlap. It is raised before the
    // zero delay is published, so the key is already pending when that value is seen.
    m_pendingUserDelayTests[key] += 1;
    m_testStartedAt.insert(key, m_deps.clock.now());
    m_deps.setDelay(Delay { name, url, 0 });

    const OwnerLifetime::Watch owner = m_lifetime.watch();
    auto first = ask(url, name);
    auto answer = co_await std::move(first);
    if (!owner)
        co_return abandonedTest();
    // Only an answer without a positive delay is tried again, once, after a pause; an error is
    // returned without a retry.
    if (answer && (!answer->value || *answer->value <= 0)) {
        co_await m_deps.clock.delay(retryDelay);
        if (!owner)
            co_return abandonedTest();
        auto second = ask(url, name);
        answer = co_await std::move(second);
        if (!owner)
            co_return abandonedTest();
    }
    if (answer)
        m_deps.setDelay(smoothDelay(*answer));
    // Runs for errors as well, otherwise the key would stay pending.
    scheduleRelease(key);
    if (!answer)
        co_return tl::unexpected(answer.error());
    co_return tl::expected<void, QString> {};
}

void DelayTestEngine::scheduleRelease(const QString &key)
{
    // Fired handles are dropped here, never inside their own callback.
    std::erase_if(m_releases, [](const std::unique_ptr<ClockTimer> &timer) { return !timer->isActive(); });
    m_releases.push_back(m_deps.clock.singleShot(releaseDelay, [this, key] {
        // With two overlapping tests the first release lowers the count from 2 to 1 and the second
        // removes the key. The default of 1 makes an absent key end in removal too.
        const int count = m_pendingUserDelayTests.value(key, 1) - 1;
        if (count <= 0)
            m_pendingUserDelayTests.remove(key);
        else
            m_pendingUserDelayTests.insert(key, count);
    }));
}

QCoro::Task<tl::expected<void, QString>> DelayTestEngine::worker(
    std::shared_ptr<const QList<Proxy>> proxies, std::shared_ptr<int> next, std::optional<QString> testUrl)
{
    while (true) {
        // The shared index is advanced before the worker waits, so no two workers take the same
        // proxy.
        const int index = (*next)++;
        if (index >= proxies->size())
            break;
        auto testing = proxyDelayTest(proxies->at(index), testUrl);
        // An error ends this worker alone; the others go on with the remaining indexes. An
        // abandoned test also arrives as an error, so the loop stops when the engine is gone.
        const auto tested = co_await std::move(testing);
        if (!tested)
            co_return tl::unexpected(tested.error());
    }
    co_return tl::expected<void, QString> {};
}

QCoro::Task<tl::expected<void, QString>> DelayTestEngine::delayTest(
    QList<Proxy> proxies, std::optional<QString> testUrl)
{
    const auto list = std::make_shared<const QList<Proxy>>(std::move(proxies));
    const auto next = std::make_shared<int>(0);
    // No more workers than proxies: an empty list starts none and still counts as a success.
    const int count = std::min<int>(maxWorkers, static_cast<int>(list->size()));
    std::vector<QCoro::Task<tl::expected<void, QString>>> workers;
    workers.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        workers.push_back(worker(list, next, testUrl));
    std::optional<QString> failure;
    const OwnerLifetime::Watch owner = m_lifetime.watch();
    // Every worker is awaited even after a failure, and the first error in worker order is the one
    // returned.
    for (auto &running : workers) {
        const auto finished = co_await std::move(running);
        if (!finished && !failure)
            failure = finished.error();
    }
    if (failure)
        co_return tl::unexpected(*failure);
    if (!owner)
        co_return abandonedTest();
    // Reached only when every worker succeeded.
    m_deps.container.notifier(sortNumProvider).add();
    co_return tl::expected<void, QString> {};
}

QCoro::Task<tl::expected<void, QString>> DelayTestEngine::autoTestUntested(
    QString groupName, QList<Proxy> proxies, std::optional<QString> testUrl)
{
    StateContainer &container = m_deps.container;
    if (!container.read(isStartProvider) || proxies.isEmpty())
        co_return tl::expected<void, QString> {};
    const QDateTime now = m_deps.clock.now();
    const auto tested = m_autoTestedAt.constFind(groupName);
    if (tested != m_autoTestedAt.constEnd() && tested.value().secsTo(now) < autoTestIntervalSeconds)
        co_return tl::expected<void, QString> {};
    QList<Proxy> untested;
    for (const Proxy &proxy : proxies) {
        if (!container.read(delayProvider(DelayRequest { proxy.name, testUrl })))
            untested.append(proxy);
    }
    if (untested.isEmpty())
        co_return tl::expected<void, QString> {};
    // Noted before the wait, so a second call for this group during the run is turned away by the
    // interval check. Calls that found nothing to test leave no mark.
    m_autoTestedAt.insert(groupName, now);
    auto testing = delayTest(std::move(untested), std::move(testUrl));
    const auto result = co_await std::move(testing);
    co_return result;
}

// Events for keys that are not pending are ignored. A non-positive value clears the samples and
// publishes an empty delay instead of the number.
void DelayTestEngine::onCoreDelayEvent(const Delay &delay)
{
    if (!m_pendingUserDelayTests.contains(keyOf(delay.url, delay.name)))
        return;
    if (delay.value && *delay.value > 0) {
        m_deps.setDelay(smoothDelay(delay));
        return;
    }
    m_delaySamples.remove(keyOf(delay.url, delay.name));
    Delay untested = delay;
    untested.value = std::nullopt;
    m_deps.setDelay(untested);
}
