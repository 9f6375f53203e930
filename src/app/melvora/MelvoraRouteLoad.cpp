/*
 * Tracks the reload of a profile's routes and publishes its phase, and offers checks on profile
 * files and a log text for failures. failed either starts one automatic reload or shows the failed
 * state; reload shares a run already in flight for the same key, and run performs the action.
 * loaded clears the state, and run looks at that state afterwards to decide whether the attempt
 * failed.
 */
#include "melvora/MelvoraRouteLoad.h"

#include "common/SecretRedaction.h"
#include "common/YamlOutline.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QRegularExpression>
#include <QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace
{
    const QStringList reservedNames { u"GLOBAL"_s, u"DIRECT"_s, u"REJECT"_s, u"REJECT-DROP"_s, u"PASS"_s,
        u"COMPATIBLE"_s };
    const QStringList routeGroupTypes { u"Selector"_s, u"URLTest"_s, u"Fallback"_s, u"LoadBalance"_s, u"Relay"_s };
}

MelvoraRouteLoad::MelvoraRouteLoad(Warn warn, QObject *parent)
    : QObject(parent)
    , m_warn(std::move(warn))
{
}

MelvoraRouteLoad::~MelvoraRouteLoad()
{
    *m_alive = false;
}

QString MelvoraRouteLoad::keyText(const RouteLoadKey &key)
{
    // The colon keeps keys apart that would otherwise join to the same digits: 1 and 23 give
    // "1:23", 12 and 3 give "12:3".
    return QString::number(key.first) + u':' + QString::number(key.second.value());
}

void MelvoraRouteLoad::setState(std::optional<RouteLoadState> state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

void MelvoraRouteLoad::loaded(const RouteLoadKey &key)
{
    m_lastLoaded = key;
    if (m_state && m_state->key == key)
        setState(std::nullopt);
}

void MelvoraRouteLoad::failed(const RouteLoadKey &key, Check isCurrent, Check canRestart, Action action)
{
    if (!isCurrent || !isCurrent())
        return;
    // The run in flight settles the state itself when it ends, so a failure reported meanwhile is
    // ignored.
    if (inFlight(key))
        return;
    if (m_epoch != key.first) {
        m_epoch = key.first;
        m_autoRestarted.clear();
    }
    const qint64 profile = key.second.value();
    if (canRestart && canRestart() && !m_autoRestarted.contains(profile)) {
        // Recorded before the reload starts, so a second failure of this profile in the same epoch
        // goes to the failed state instead of restarting in a loop. A new epoch clears the set.
        m_autoRestarted.insert(profile);
        QCoro::connect(reload(key, std::move(isCurrent), std::move(action), std::move(canRestart)), this, [] {});
        return;
    }
    setState(RouteLoadState { key, RouteLoadPhase::failed });
}

QCoro::Task<> MelvoraRouteLoad::reload(const RouteLoadKey &key, Check isCurrent, Action action, Check canRestart)
{
    if (!isCurrent || !isCurrent())
        co_return;
    const QString text = keyText(key);
    // A second caller waits for the existing run; its own action is dropped.
    if (const auto running = m_inFlight.find(text); running != m_inFlight.end()) {
        auto sharing = running->task();
        co_await std::move(sharing);
        co_return;
    }
    setState(RouteLoadState { key, RouteLoadPhase::reloading });
    Completer<> done;
    m_inFlight.insert(text, done);
    // `key` is a reference and must not be read after this task suspends; run takes its own copy.
    QCoro::connect(run(key, std::move(isCurrent), std::move(action), std::move(canRestart), done), this, [] {});
    auto waiting = done.task();
    co_await std::move(waiting);
}

QCoro::Task<> MelvoraRouteLoad::run(
    RouteLoadKey key, Check isCurrent, Action action, Check canRestart, Completer<> done)
{
    const std::weak_ptr<bool> alive = m_alive;
    // The next turn of the event loop, so the caller sees the reloading state first.
    auto turning = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(turning);
    // The object may have been destroyed during the wait, so members are off limits here.
    // Completing `done` still releases the waiting callers.
    if (alive.expired()) {
        done.complete();
        co_return;
    }
    if (isCurrent() && (!canRestart || canRestart()) && action) {
        auto acting = action();
        const std::optional<QString> failure = co_await std::move(acting);
        if (alive.expired()) {
            done.complete();
            co_return;
        }
        if (failure && isCurrent() && m_warn)
            m_warn(u"restart"_s, *failure);
    }
    // Removed before `done` completes, so a waiter that calls reload again starts a new run rather
    // than joining this finished one.
    m_inFlight.remove(keyText(key));
    // If loaded cleared the state while the action ran, nothing happens. Otherwise the attempt
    // counts as failed, even when the action reported no error or was skipped.
    if (isCurrent() && m_state && m_state->key == key)
        setState(RouteLoadState { key, RouteLoadPhase::failed });
    done.complete();
}

bool hasLoadedRoutes(const QList<Group> &groups)
{
    for (const Group &group : groups) {
        for (const Proxy &member : *group.all) {
            if (routeGroupTypes.contains(member.type) && !reservedNames.contains(member.name))
                return true;
        }
    }
    return false;
}

bool profileFileHasRoutes(const QString &path)
{
    // Streamed: only the outline is kept, whatever the size of the file.
    const auto outline = YamlOutline::readFile(path);
    return outline && outline->hasNamedProxies;
}

QCoro::Task<bool> storedSubscriptionHasRoutes(QString path)
{
    // The file is read on a thread pool thread, which keeps the event loop free. An unreadable
    // file gives false.
    QFuture<bool> checking = QtConcurrent::run(profileFileHasRoutes, path);
    const bool found = co_await std::move(checking);
    co_return found;
}

QString routeLoadWarningText(const QString &stage, const QString &error)
{
    // Redaction sees the whole error before it is cut at the first line break, so a secret
    // spanning lines is not split beforehand. Stage "restart" with "timeout\ntrace" gives
    // "[GROUPS-EMPTY] restart: timeout".
    const QString redacted = redactSecrets(error);
    const qsizetype end = redacted.indexOf(QRegularExpression(u"[\r\n]"_s));
    return u"[GROUPS-EMPTY] "_s + stage + u": "_s + (end < 0 ? redacted : redacted.left(end));
}
