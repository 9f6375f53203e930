/*
 * Takes one traffic sample with two core requests, one after the other, and writes each answer to
 * its own provider in the container. The answers stand apart: when the first is missing, the total
 * is still asked for.
 */
#include "TrafficSampler.h"

#include <QPointer>

#include "CorePort.h"
#include "common/OwnerLifetime.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

QCoro::Task<> TrafficSampler::sample(StateContainer &container, CorePort &core)
{
    // A sample the core answers after the session's state went stops there.
    const QPointer<StateContainer> state(&container);
    // Read once before the first wait, so both figures are counted the same way even if the
    // setting changes while the core answers.
    const bool onlyProxy = container.read(appSettingProvider).onlyStatisticsProxy;
    auto reading = OwnerLifetime::guard(state, core.getTraffic(onlyProxy));
    const auto current = co_await std::move(reading);
    if (current)
        container.notifier(trafficsProvider).addTraffic(*current);
    auto totalling = OwnerLifetime::guard(state, core.getTotalTraffic(onlyProxy));
    const auto total = co_await std::move(totalling);
    if (total)
        container.notifier(totalTrafficProvider).setValue(*total);
}
