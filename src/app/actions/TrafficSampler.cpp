#include "TrafficSampler.h"

#include "CorePort.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

QCoro::Task<> TrafficSampler::sample(StateContainer &container, CorePort &core)
{
    const bool onlyProxy = container.read(appSettingProvider).onlyStatisticsProxy;
    auto reading = core.getTraffic(onlyProxy);
    const auto current = co_await std::move(reading);
    if (current)
        container.notifier(trafficsProvider).addTraffic(*current);
    auto totalling = core.getTotalTraffic(onlyProxy);
    const auto total = co_await std::move(totalling);
    if (total)
        container.notifier(totalTrafficProvider).setValue(*total);
}
