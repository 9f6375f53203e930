/*
 * Carries out shell actions by passing them to hooks, the window, the tray or the stored app
 * settings. Hooks, window and tray are set after construction, and steps whose target is still
 * unset are skipped. Most actions are a single forward; the exit is a sequence that saves, undoes,
 * removes the tray icon, closes the window and quits, in that order.
 */
#include "manager/ui/ClientShellActions.h"

#include <QClipboard>
#include <QCoroTask>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include "common/Debouncer.h"
#include "manager/Tray.h"
#include "manager/ui/MainWindowService.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"

using namespace Qt::StringLiterals;

ClientShellActions::ClientShellActions(StateContainer &container, Debouncer &debouncer, LogSink log, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_debouncer(debouncer)
    , m_log(std::move(log))
{
}

QCoro::Task<> ClientShellActions::handleBackOrExit()
{
    // This hook replaces everything below, the back block and the minimise setting included.
    if (m_hooks.handleBackOrExit) {
        auto delegated = m_hooks.handleBackOrExit();
        co_await std::move(delegated);
        co_return;
    }
    if (m_container.read(backBlockProvider))
        co_return;
    // With this setting on, the request never reaches handleExit, even when there is no window to
    // hide.
    if (m_container.read(appSettingProvider).minimizeOnExit) {
        if (m_hooks.savePreferences)
            m_hooks.savePreferences();
        if (m_window) {
            auto hiding = m_window->hide();
            co_await std::move(hiding);
        }
        co_return;
    }
    auto exiting = handleExit();
    co_await std::move(exiting);
}

QCoro::Task<> ClientShellActions::handleExit()
{
    if (m_hooks.handleExit) {
        auto delegated = m_hooks.handleExit();
        co_await std::move(delegated);
        co_return;
    }
    // The flag is not reset, so a second request returns at once, without waiting for the first to
    // finish.
    if (m_exiting)
        co_return;
    m_exiting = true;
    // An undo step that hangs must not keep the process alive.
    QTimer::singleShot(exitGuard, this, [this] {
        m_log(u"exit: guard timer ran out"_s);
        if (m_hooks.quit)
            m_hooks.quit();
    });
    // The object may be destroyed while the coroutine is suspended. This pointer lives in the
    // coroutine, so it can be tested after each wait before a member is used.
    QPointer<ClientShellActions> self(this);
    if (m_hooks.savePreferences)
        m_hooks.savePreferences();
    if (m_hooks.beforeExit) {
        auto undoing = m_hooks.beforeExit();
        co_await std::move(undoing);
        if (!self)
            co_return;
    }
    if (m_tray)
        m_tray->destroy();
    if (m_window) {
        auto closing = m_window->close();
        co_await std::move(closing);
        if (!self)
            co_return;
    }
    m_log(u"exit"_s);
    if (m_hooks.quit)
        m_hooks.quit();
}

void ClientShellActions::savePreferencesDebounce()
{
    // The hook is looked up when the delayed call runs, so the one set at that moment is used.
    m_debouncer.call(this, FunctionTag::savePreferences, [this] {
        if (m_hooks.savePreferences)
            m_hooks.savePreferences();
    });
}

void ClientShellActions::showWindow()
{
    if (m_window)
        m_window->show();
}

void ClientShellActions::updateVisible()
{
    if (m_hooks.updateVisible)
        m_hooks.updateVisible();
}

void ClientShellActions::updateStart()
{
    if (!m_hooks.updateStatus)
        return;
    // Without an isStart hook the connection counts as down, so the toggle asks for a start.
    const bool start = !(m_hooks.isStart && m_hooks.isStart());
    // Runs the task without blocking the caller; nothing is done with its completion.
    QCoro::connect(m_hooks.updateStatus(start), this, [] {});
}

void ClientShellActions::updateSpeedStatistics()
{
    // Flips the value the notifier hands in, so two toggles in a row restore the first state.
    m_container.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.showTrayTitle = !props.showTrayTitle;
        return props;
    });
}

void ClientShellActions::changeMode(Mode mode)
{
    if (m_hooks.changeMode)
        m_hooks.changeMode(mode);
}

void ClientShellActions::updateMode()
{
    if (m_hooks.updateMode)
        m_hooks.updateMode();
}

void ClientShellActions::selectProxy(const QString &groupName, const QString &proxyName)
{
    // The two hooks are independent: the choice is remembered even when no changeProxy hook is
    // set.
    if (m_hooks.rememberSelection)
        m_hooks.rememberSelection(groupName, proxyName);
    if (m_hooks.changeProxy)
        m_hooks.changeProxy(groupName, proxyName);
}

void ClientShellActions::updateTun()
{
    if (m_hooks.updateTun)
        m_hooks.updateTun();
}

void ClientShellActions::updateSystemProxy()
{
    if (m_hooks.updateSystemProxy)
        m_hooks.updateSystemProxy();
}

void ClientShellActions::updateAutoLaunch()
{
    m_container.notifier(appSettingProvider).update([](AppSettingProps props) {
        props.autoLaunch = !props.autoLaunch;
        return props;
    });
}

void ClientShellActions::copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
