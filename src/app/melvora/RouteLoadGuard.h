#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

#include "models/Ids.h"

/// One load of the service profile's routes: the session epoch and the
/// profile id.
using RouteLoadKey = std::pair<qint64, ProfileId>;

/// A restart of the core for the routes: why it failed, if it did.
using RouteLoadRestart = std::function<QCoro::Task<std::optional<QString>>()>;

/// The apply pipeline's view of the service profile's route load. Only the
/// service's own profile has a key; every other profile has none and its
/// failures are not reported here.
class RouteLoadGuard
{
public:
    virtual ~RouteLoadGuard() = default;

    [[nodiscard]] virtual std::optional<RouteLoadKey> currentKey() const = 0;
    /// Whether a pipeline with this key is still wanted.
    [[nodiscard]] virtual bool isCurrent(const RouteLoadKey &key) const = 0;
    /// Whether the groups on show hold loaded routes.
    [[nodiscard]] virtual bool hasLoadedRoutes() const = 0;
    virtual void loaded(const RouteLoadKey &key) = 0;
    virtual QCoro::Task<> reportFailure(std::optional<RouteLoadKey> key, QString step, QString message) = 0;
};
