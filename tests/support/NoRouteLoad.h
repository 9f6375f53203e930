#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

#include "melvora/RouteLoadGuard.h"

/// For actions tested without a service session: no profile is the
/// service's, so no route load is tracked.
class NoRouteLoad final : public RouteLoadGuard
{
public:
    [[nodiscard]] std::optional<RouteLoadKey> currentKey() const override { return std::nullopt; }
    [[nodiscard]] bool isCurrent(const RouteLoadKey &) const override { return false; }
    [[nodiscard]] bool hasLoadedRoutes() const override { return false; }
    void loaded(const RouteLoadKey &) override { }
    QCoro::Task<> reportFailure(std::optional<RouteLoadKey>, QString, QString) override { co_return; }
};
