/*
 * Test support that runs the real latency engine against a state container, a clock moved by hand
 * and a core with scripted answers. A request enters through the getDelay dependency, waits on the
 * fake clock and returns a scripted value; results leave through setDelay, which logs them and
 * writes them to the container. Tests read either end: the calls of the core, or the stored values
 * by URL and name.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

#include "FakeClock.h"
#include "models/AppState.h"
#include "models/Group.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "views/proxies/DelayTestEngine.h"

/// A core that answers latency tests after `latency` of fake time with the
/// scripted values of each proxy (the last one repeats); it counts the
/// requests in flight.
class FakeDelayCore
{
public:
    explicit FakeDelayCore(FakeClock &clock)
        : m_clock(clock)
    {
    }

    // The parameters are taken by value because the coroutine uses them again after its wait, when
    // references to the caller's strings could be dangling.
    QCoro::Task<tl::expected<Delay, QString>> getDelay(QString url, QString name)
    {
        // Noted before the wait, so calls holds the order in which requests start, not the order
        // of the answers.
        calls.append(name);
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
        co_await m_clock.delay(latency);
        --inFlight;
        // Looked up after the wait: other requests may insert into the hash meanwhile, which can
        // invalidate a reference taken earlier.
        QList<qint64> &script = answers[name];
        // With { -1, 95 } the first request takes -1 and later ones get 95, as the last value
        // stays in the list. Without a script the answer is 50.
        const qint64 value = script.isEmpty() ? 50 : (script.size() > 1 ? script.takeFirst() : script.first());
        co_return Delay { name, url, value };
    }

    QHash<QString, QList<qint64>> answers;
    QStringList calls;
    int inFlight = 0;
    int maxInFlight = 0;
    std::chrono::milliseconds latency { 10 };

private:
    FakeClock &m_clock;
};

/// The engine over one state container, a fake clock and a fake core.
struct ProxiesTestHarness
{
    // The dependencies refer to the members of this object and the lambdas capture its address, so
    // a harness must stay where it was built.
    ProxiesTestHarness()
        : core(clock)
    {
        services.clock = &clock;
        container = std::make_unique<StateContainer>(services, buildAppStateOverrides(AppState {}));
        engine = std::make_unique<DelayTestEngine>(DelayTestEngine::Dependencies {
            .container = *container,
            .clock = clock,
            .getDelay = [this](QString url, QString name) { return core.getDelay(std::move(url), std::move(name)); },
            .setDelay =
                [this](const Delay &delay) {
                    // Keeps each store call, including those with the running marker 0, while the
                    // container shows the latest value of a key.
                    stored.append(delay);
                    container->notifier(delayDataSourceProvider).setDelay(delay);
                },
        });
    }

    static Proxy node(const QString &name, const QString &type = QStringLiteral("Socks5"))
    {
        return Proxy { name, type, std::nullopt };
    }

    static QList<Proxy> nodes(int count, const QString &prefix = QStringLiteral("node-"))
    {
        QList<Proxy> list;
        for (int i = 0; i < count; ++i)
            list.append(node(prefix + QString::number(i)));
        return list;
    }

    // Connected takes both parts here: a run time with a value and the TUN flag set.
    void setConnected(bool connected)
    {
        container->notifier(runTimeProvider).setValue(connected ? std::optional<qint64>(1) : std::nullopt);
        container->notifier(realTunEnableProvider).setValue(connected);
    }

    // The URL that results are stored under when neither caller nor group names one.
    [[nodiscard]] QString defaultUrl() { return container->read(realTestUrlProvider(std::nullopt)); }

    [[nodiscard]] std::optional<qint64> shown(const QString &url, const QString &name)
    {
        // A local copy keeps the map alive while the iterator into it is in use.
        const DelayMap delays = container->read(delayDataSourceProvider);
        const auto perUrl = delays->constFind(url);
        if (perUrl == delays->constEnd() || !perUrl.value()->contains(name))
            return std::nullopt;
        return perUrl.value()->value(name);
    }

    // Tells whether the key exists at all, whatever its value; shown() cannot, as it gives nullopt
    // for a missing entry.
    [[nodiscard]] bool hasEntry(const QString &url, const QString &name)
    {
        const DelayMap delays = container->read(delayDataSourceProvider);
        const auto perUrl = delays->constFind(url);
        return perUrl != delays->constEnd() && perUrl.value()->contains(name);
    }

    // The order matters: the core takes a reference to the clock, so the clock comes first. The
    // engine comes last and is destroyed first, while all that its dependencies reach still
    // exists.
    FakeClock clock;
    StateServices services;
    std::unique_ptr<StateContainer> container;
    FakeDelayCore core;
    QList<Delay> stored;
    std::unique_ptr<DelayTestEngine> engine;
};
