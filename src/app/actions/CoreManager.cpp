/*
 * Receives the core's events and turns them into application state, notices and recovery. After
 * start() the bus delivers them: logs and requests go into their providers, while delay results
 * and loaded providers end in a debounced refresh of the groups. A crash marks the core
 * disconnected and, if it was connected during a running session, schedules a restart within a
 * limit. m_logsLostInCrash links onCrash to the status listener, which asks for the log stream
 * again once the core is back.
 */
#include "CoreManager.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>

#include "CorePort.h"
#include "GlobalState.h"
#include "common/Clock.h"
#include "common/Debouncer.h"
#include "common/OwnerLifetime.h"
#include "l10n/AppLocalizations.h"
#include "models/ActionParams.h"
#include "models/Delay.h"
#include "models/Log.h"
#include "models/TrackerInfo.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    constexpr auto coreManagerRefreshDelay = 5s;
    constexpr auto coreManagerRestartDelay = 2s;
}

CoreManager::CoreManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // isNoise matches log lines against this host, so a caller that gives none gets the host of
    // the default test address.
    if (m_deps.testHost.isEmpty())
        m_deps.testHost = QUrl(AppSettingProps::defaultTestUrl()).host();
}

CoreManager::~CoreManager()
{
    // The bus knows this object only after start(), so there is nothing to remove before it.
    if (m_started)
        m_deps.bus.removeListener(this);
}

void CoreManager::start()
{
    // A second call would register the listener and the subscriptions twice.
    if (m_started)
        return;
    m_started = true;
    if (m_deps.hooks.loadIssueLog)
        m_deps.hooks.loadIssueLog();
    m_deps.bus.addListener(this);

    StateContainer &container = m_deps.global.container();
    m_subscriptions.push_back(container.listen(currentProfileIdProvider, this,
        [this](const std::optional<CurrentProfileIdValue> &previous, const CurrentProfileIdValue &next) {
            if (previous && *previous == next)
                return;
            // After the frame that shows the switch.
            QTimer::singleShot(0, this, [this] {
                if (m_deps.hooks.fullSetup)
                    m_deps.hooks.fullSetup();
            });
        }));
    m_subscriptions.push_back(container.listen(
        updateParamsProvider, this, [this](const std::optional<UpdateParams> &previous, const UpdateParams &next) {
            if (previous && *previous == next)
                return;
            // The old mode is handed over before the config update is requested. Without a
            // previous value there is no mode to record, but the update is still requested.
            if (previous && previous->mode != next.mode && m_deps.hooks.recordModeBeforeChange)
                m_deps.hooks.recordModeBeforeChange(previous->mode);
            if (m_deps.hooks.updateConfigDebounce)
                m_deps.hooks.updateConfigDebounce();
        }));
    // Every change of the switch, whatever its value, asks the core for its
    // log stream again: a core that restarted needs asking anew.
    m_subscriptions.push_back(container.listenSelected(
        appSettingProvider, [](const AppSettingProps &props) { return props.openLogs; }, this,
        [this](const std::optional<bool> &, const bool &) { m_deps.core.startLog(); }, StateListen::fireImmediately));
    // A core restarted after a crash streams no logs until asked again.
    m_subscriptions.push_back(container.listen(coreStatusProvider, this, [this](const CoreStatus &status) {
        // The flag limits this to one request per crash; an ordinary reconnect finds it false and
        // does nothing here.
        if (status != CoreStatus::connected || !m_logsLostInCrash)
            return;
        m_logsLostInCrash = false;
        m_deps.core.startLog();
    }));
}

// The check for an empty host is needed because every string contains the empty one, which would
// make each line noise.
bool CoreManager::isNoise(const QString &payload) const
{
    return payload.contains(u"failed to get the second response from"_s) || payload.contains(u"generate_204"_s)
        || (!m_deps.testHost.isEmpty() && payload.contains(m_deps.testHost));
}

// Noise is kept out of the log list and raises no general error notice, but an error about
// conflicting routes is still examined.
void CoreManager::onLog(const Log &log)
{
    const bool noise = isNoise(log.payload);
    if (!noise)
        m_deps.global.container().notifier(logsProvider).add(log);
    if (log.logLevel != LogLevel::error)
        return;
    const QString lower = log.payload.toLower();
    // Compared in lower case, so "Add route: File exists" matches. A match returns before the
    // general notice, so it does not use up that notice's interval.
    if (lower.contains(u"route"_s) && (lower.contains(u"file exists"_s) || lower.contains(u"already exists"_s))) {
        // Another VPN's routes are in the way; saying so once is enough.
        if (m_deps.notices.otherVpnNoticeShown)
            return;
        m_deps.notices.otherVpnNoticeShown = true;
        const AppLocalizations l10n = actionTexts();
        auto showing = m_deps.global.ui().showMessage(
            l10n.mvOtherVpnActiveTitle(), l10n.mvOtherVpnActiveBody(), l10n.mvGotIt(), false);
        QCoro::connect(std::move(showing), this, [](const std::optional<bool> &) {});
        return;
    }
    if (noise)
        return;
    const QDateTime now = m_deps.clock.now();
    const auto &last = m_deps.notices.lastCoreErrorNoticeAt;
    // The bound is inclusive: an error 300 s after the last notice stays silent, one after 301 s
    // is shown. The time is stored only when a notice appears, so a steady stream of errors cannot
    // postpone the next one for good.
    if (last && last->secsTo(now) <= errorNoticeIntervalSeconds)
        return;
    m_deps.notices.lastCoreErrorNoticeAt = now;
    m_deps.global.ui().showNotifier(actionTexts().mvCoreErrorNotice());
}

void CoreManager::onDelay(const Delay &delay)
{
    if (m_deps.hooks.delayResult)
        m_deps.hooks.delayResult(delay);
    updateGroupsSoon(FunctionTag::updateDelay);
}

// The tag keeps bursts of delay results and of loaded providers apart. Delay results at 0, 2 and 4
// s lead to one refresh about 5 s after the last.
void CoreManager::updateGroupsSoon(FunctionTag tag)
{
    m_deps.debouncer.call(
        this, tag,
        [this] {
            if (m_deps.hooks.updateGroupsDebounce)
                m_deps.hooks.updateGroupsDebounce();
        },
        coreManagerRefreshDelay);
}

void CoreManager::onRequest(const TrackerInfo &connection)
{
    m_deps.global.container().notifier(requestsProvider).addRequest(connection);
}

void CoreManager::onLoaded(const QString &providerName)
{
    QCoro::connect(loadProvider(providerName), this, [] {});
}

// Takes the name by value because the coroutine may outlive the reference given to onLoaded. A
// failed read ends here without a refresh of the groups; without the hook only the refresh is
// requested.
QCoro::Task<> CoreManager::loadProvider(QString name)
{
    if (m_deps.hooks.getExternalProvider) {
        // An answer after the manager went reaches nobody.
        auto fetching = OwnerLifetime::guard(QPointer<CoreManager>(this), m_deps.hooks.getExternalProvider(name));
        const auto provider = co_await std::move(fetching);
        if (!provider) {
            m_deps.global.log(u"provider "_s + name + u" not read: "_s + provider.error(), LogLevel::warning);
            co_return;
        }
        m_deps.global.container().notifier(providersProvider).setProvider(*provider);
    }
    updateGroupsSoon(FunctionTag::loadedProvider);
}

void CoreManager::onCrash(const QString &message)
{
    StateContainer &container = m_deps.global.container();
    // Must be read before the status is set to disconnected below, since it decides whether
    // recovery is tried.
    const bool wasConnected = container.read(coreStatusProvider) == CoreStatus::connected;
    m_logsLostInCrash = true;
    container.notifier(coreStatusProvider).setValue(CoreStatus::disconnected);
    m_deps.global.log(
        u"Core crash event: "_s + message + u" (wasConnected="_s + (wasConnected ? u"true"_s : u"false"_s) + u")"_s,
        LogLevel::warning);
    const AppLocalizations l10n = actionTexts();
    // Two messages have a text of their own; any other one is reported as an unexpected stop.
    const QString notice = message == u"core-start-timeout"_s ? l10n.mvCoreFailedToBindPort()
        : message == u"core-process-start-failed"_s           ? l10n.mvCoreStartFailed()
                                                              : l10n.mvCoreStoppedUnexpectedly();
    if (!m_deps.hooks.isForeground || m_deps.hooks.isForeground())
        m_deps.global.ui().showNotifier(notice);
    // A core that dies while still connecting is not recovered here; connectCore reports a failed
    // start itself.
    if (!wasConnected)
        return;
    QCoro::connect(m_deps.core.shutdown(false), this, [] {});
    recover();
}

// Restarts the core only while a run time is set, that is while the user is connected, and ends
// the session once the limit is reached.
void CoreManager::recover()
{
    StateContainer &container = m_deps.global.container();
    if (!container.read(runTimeProvider))
        return;
    const QDateTime now = m_deps.clock.now();
    // Only restarts older than 300 s are forgotten. After crashes at 0, 60 and 120 s, one at 200 s
    // finds three entries and disconnects; one at 301 s would find two and restart.
    m_recentRestarts.removeIf([&now](const QDateTime &at) { return at.secsTo(now) > restartWindowSeconds; });
    if (m_recentRestarts.size() >= maxRestarts) {
        m_deps.global.log(u"[CORE-RECOVER] 5 分钟内已自动重启 3 次,唔再试;断开"_s, LogLevel::warning);
        if (m_deps.hooks.disconnect)
            QCoro::connect(m_deps.hooks.disconnect(), this, [] {});
        return;
    }
    // Counted when scheduled, not when carried out, so an attempt dropped by the timer's check
    // below still uses up a place.
    m_recentRestarts.push_back(now);
    m_deps.global.log(u"[CORE-RECOVER] 核心意外退出(用户仍连接中)⇒ 2 秒后自动重启(第 "_s
            + QString::number(m_recentRestarts.size()) + u" 次)"_s,
        LogLevel::warning);
    // Finished timers are dropped as new ones start; the list stays short.
    std::erase_if(m_restartTimers, [](const std::unique_ptr<ClockTimer> &timer) { return !timer->isActive(); });
    m_restartTimers.push_back(m_deps.clock.singleShot(coreManagerRestartDelay, [this] {
        // The user may have disconnected meanwhile.
        if (!m_deps.global.container().read(runTimeProvider) || !m_deps.hooks.recoverAfterCoreCrash)
            return;
        QCoro::connect(m_deps.hooks.recoverAfterCoreCrash(), this, [] {});
    }));
}
