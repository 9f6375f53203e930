#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "async/Completer.h"
#include "melvora/RouteLoadGuard.h"
#include "models/Group.h"

enum class RouteLoadPhase
{
    reloading,
    failed,
};

struct RouteLoadState
{
    RouteLoadKey key;
    RouteLoadPhase phase = RouteLoadPhase::reloading;

    bool operator==(const RouteLoadState &) const = default;
};

/// Whether the service profile's routes reached the core, per sign-in
/// session and profile: at most one automatic restart per profile and
/// session epoch, and the state the dashboard's notice shows.
class MelvoraRouteLoad final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraRouteLoad)

public:
    using Check = std::function<bool()>;
    using Action = RouteLoadRestart;
    /// Logs a route-load warning: the stage and the error.
    using Warn = std::function<void(const QString &stage, const QString &error)>;

    explicit MelvoraRouteLoad(Warn warn, QObject *parent = nullptr);
    ~MelvoraRouteLoad() override;

    [[nodiscard]] const std::optional<RouteLoadState> &state() const { return m_state; }
    [[nodiscard]] bool wasLoaded(const RouteLoadKey &key) const { return m_lastLoaded == key; }
    [[nodiscard]] bool inFlight(const RouteLoadKey &key) const { return m_inFlight.contains(keyText(key)); }
    [[nodiscard]] QSet<qint64> autoRestarted() const { return m_autoRestarted; }

    void loaded(const RouteLoadKey &key);
    /// A failed load: one automatic restart per profile and epoch when
    /// possible now, else the failure card.
    void failed(const RouteLoadKey &key, Check isCurrent, Check canRestart, Action action);
    /// Runs `action` on the next turn unless the key went stale (or
    /// `canRestart` says no); concurrent reloads of a key share one run. A
    /// failed action is warned about as the stage "restart".
    QCoro::Task<> reload(const RouteLoadKey &key, Check isCurrent, Action action, Check canRestart = {});

Q_SIGNALS:
    void stateChanged();

private:
    [[nodiscard]] static QString keyText(const RouteLoadKey &key);
    void setState(std::optional<RouteLoadState> state);
    QCoro::Task<> run(RouteLoadKey key, Check isCurrent, Action action, Check canRestart, Completer<> done);

    Warn m_warn;
    std::optional<RouteLoadState> m_state;
    std::optional<RouteLoadKey> m_lastLoaded;
    std::optional<qint64> m_epoch;
    QSet<qint64> m_autoRestarted;
    QHash<QString, Completer<>> m_inFlight;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// Some group lists among its members a group of the profile's own (a
/// member of a group type whose name is not reserved).
[[nodiscard]] bool hasLoadedRoutes(const QList<Group> &groups);
/// Whether a stored profile file holds proxies with a name and a type;
/// read off the UI thread, false on every error.
[[nodiscard]] QCoro::Task<bool> storedSubscriptionHasRoutes(QString path);
/// The same, synchronously (what the worker runs).
[[nodiscard]] bool profileFileHasRoutes(const QString &path);
/// "[GROUPS-EMPTY] <stage>: <first line of the redacted error>".
[[nodiscard]] QString routeLoadWarningText(const QString &stage, const QString &error);
