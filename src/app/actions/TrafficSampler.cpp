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
    const bool onlyProxy = container.read(appSettingProvider).onlyStatisticsProxy;
    auto reading = core.getTraffic(onlyProxy);
    const auto current = co_await std::move(reading);
    if (!state) {
        auto parking = OwnerLifetime::park();
        co_await std::move(parking);
    }
    if (current)
        container.notifier(trafficsProvider).addTraffic(*current);
    auto totalling = core.getTotalTraffic(onlyProxy);
    const auto total = co_await std::move(totalling);
    if (!state) {
        auto parking = OwnerLifetime::park();
        co_await std::move(parking);
    }
    if (total)
        container.notifier(totalTrafficProvider).setValue(*total);
}
