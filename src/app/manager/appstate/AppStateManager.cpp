/*
 * Turns provider changes, Qt application states and direct calls into calls of the injected
 * operations and of Render. The constructor subscribes to the providers, but lifecycle changes
 * arrive from Qt only once followApplication has run. Apart from suspension, which goes through
 * the debouncer and a coroutine, handlers act directly or on the next event loop turn. An
 * operation left empty is skipped, so a partly filled Operations is valid.
 */
#include "manager/appstate/AppStateManager.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "common/Debouncer.h"
#include "manager/appstate/Render.h"
#include "providers/ConnectionState.h"
#include "providers/NetworkDetection.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"

using namespace Qt::StringLiterals;

AppStateManager::AppStateManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_container(dependencies.container)
    , m_render(dependencies.render)
    , m_debouncer(dependencies.debouncer)
    , m_operations(std::move(dependencies.operations))
    , m_log(std::move(dependencies.log))
{
    if (m_operations.silentUpdateCheck)
        m_operations.silentUpdateCheck(std::chrono::seconds(5));

    // None of these fires for the value current now, only on changes.
    m_subscriptions.push_back(m_container.listen(checkIpProvider, this, [this](const VM3<bool, qint64, bool> &v) {
        // The middle value takes no part in the test, though it belongs to the value listened to.
        if (v.a && v.c)
            m_container.notifier(networkDetectionProvider).startCheck();
    }));
    m_subscriptions.push_back(m_container.listen(configProvider, this, [this](const auto &) {
        if (m_operations.savePreferences)
            m_operations.savePreferences();
    }));
    m_subscriptions.push_back(m_container.listen(needUpdateGroupsProvider, this, [this](const auto &) {
        if (m_operations.updateGroups)
            m_operations.updateGroups();
    }));
    m_subscriptions.push_back(
        m_container.listen(suspendProvider, this, [this](bool suspended) { suspendChanged(suspended); }));
    m_subscriptions.push_back(m_container.listen(autoSetSystemDnsStateProvider, this, [this](const VM2<bool, bool> &v) {
        // Both flags must hold to apply the resolver; (true, false) already calls updateDns(false)
        // and restores.
        if (m_operations.updateDns)
            m_operations.updateDns(v.a && v.b);
    }));
}

AppStateManager::~AppStateManager()
{
    // The waiting call captures `this`, so it must not run after destruction.
    m_debouncer.cancel(FunctionTag::suspend);
}

void AppStateManager::followApplication()
{
    // Without a QGuiApplication the cast gives null and nothing is connected. Call this once: each
    // call adds a connection, and a second one would handle every state change twice.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { lifecycleChanged(lifecycleStateOf(state)); });
    }
}

void AppStateManager::lifecycleChanged(AppLifecycleState state)
{
    if (m_log)
        m_log(u"AppLifecycleState."_s + enumName(state), LogLevel::info);
    switch (state) {
    case AppLifecycleState::resumed:
        if (m_operations.checkPermissions)
            m_operations.checkPermissions();
        // Frames restart before the checks below, which wait for the event loop; with `this` as
        // context they are dropped if the manager is destroyed first.
        m_render.resume();
        // After the next frame.
        QTimer::singleShot(0, this, [this] {
            if (m_operations.tryCheckIp)
                m_operations.tryCheckIp();
            if (m_operations.refreshUser)
                m_operations.refreshUser();
            if (m_operations.silentUpdateCheck)
                m_operations.silentUpdateCheck(std::chrono::milliseconds(0));
        });
        break;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
        m_render.pause();
        break;
    // Rendering stays as it is, so a window that only lost focus keeps drawing and a pause already
    // pending still runs.
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
        break;
    }
}

void AppStateManager::pointerHovered()
{
    m_render.resume();
}

void AppStateManager::brightnessChanged()
{
    if (m_operations.updateBrightness)
        m_operations.updateBrightness();
}

void AppStateManager::suspendChanged(bool suspended)
{
    // A change that arrives while not started is dropped, not remembered for the next start.
    if (!m_container.read(isStartProvider))
        return;
    m_debouncer.call(
        this, FunctionTag::suspend, [this, suspended] { QCoro::connect(runSuspend(suspended), this, [] {}); });
}

QCoro::Task<> AppStateManager::runSuspend(bool suspended)
{
    const QPointer<AppStateManager> self(this);
    // The local copy keeps the callable alive while the coroutine is suspended, even if the
    // manager and its m_operations are destroyed meanwhile.
    const auto listener = m_operations.eventListener;
    if (listener) {
        // The flag is inverted: suspended = true calls listener(false), which stops the stream.
        auto switching = listener(!suspended);
        co_await std::move(switching);
    }
    if (!self)
        co_return;
    // Raised whatever the listener answered, and also when there is none.
    m_container.notifier(checkIpNumProvider).add();
}

AppLifecycleState lifecycleStateOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycleState::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycleState::inactive;
    case Qt::ApplicationHidden:
        return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
        return AppLifecycleState::paused;
    }
    // Reached only by a value outside the four cases; inactive triggers no operation.
    return AppLifecycleState::inactive;
}
