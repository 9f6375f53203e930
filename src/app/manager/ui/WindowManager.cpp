/*
 * Watches the main window through an event filter and passes what happens on to the settings, the
 * render hooks and the shell actions. Close requests are held back and turned into an action,
 * while other events are observed and then still reach the window. Separately, a subscription to
 * the launch-at-login setting applies its changes through the debouncer. The destructor undoes
 * both registrations, the event filter and the window extension listener.
 */
#include "manager/ui/WindowManager.h"

#include <QCloseEvent>
#include <QCoroTask>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include "common/Debouncer.h"
#include "manager/AutoLaunch.h"
#include "manager/ShellActions.h"
#include "manager/ui/MainWindowService.h"
#include "providers/SettingsState.h"

using namespace Qt::StringLiterals;

WindowManager::WindowManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    m_autoLaunchSubscription = m_deps.container.listenSelected(
        appSettingProvider, [](const AppSettingProps &props) { return props.autoLaunch; }, this,
        [this](const bool &wanted) {
            if (!m_deps.autoLaunch)
                return;
            // Keyed by a function tag, so quick toggles go through the debouncer instead of each
            // touching the autostart entry directly.
            m_deps.debouncer.call(this, FunctionTag::autoLaunch, [this, wanted] {
                if (const auto done = m_deps.autoLaunch->updateStatus(wanted); !done)
                    log(u"launch at login: "_s + done.error());
            });
        });
    m_deps.windowExt.addListener(this);
    if (QWidget *window = m_deps.window.window()) {
        // Starts from the real state, so a window that is already minimised is not reported as
        // newly minimised.
        m_wasMinimized = window->isMinimized();
        window->installEventFilter(this);
    }
}

WindowManager::~WindowManager()
{
    // The service's guarded pointer gives null if the widget was destroyed first.
    if (QWidget *window = m_deps.window.window())
        window->removeEventFilter(this);
    m_deps.windowExt.removeListener(this);
}

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_deps.window.window())
        return false;
    switch (event->type()) {
    case QEvent::Close:
        // MainWindowService::close() sets this flag before closing, so that close passes. Any
        // other one is ignored and consumed here, which keeps the window open while
        // handleBackOrExit() decides what to do.
        if (m_deps.window.isClosing())
            return false;
        event->ignore();
        QCoro::connect(m_deps.actions.handleBackOrExit(), this, [] {});
        return true;
    case QEvent::WindowActivate:
        log(u"focus"_s);
        m_deps.render.callResume();
        break;
    case QEvent::WindowStateChange: {
        // This event also arrives for maximising and restoring from it, so only a change of the
        // minimised state counts. Going from false to true saves and pauses, from true to false
        // resumes; maximising leaves both false and does nothing.
        const bool minimized = m_deps.window.window()->isMinimized();
        if (minimized && !m_wasMinimized) {
            m_deps.actions.savePreferencesDebounce();
            log(u"minimize"_s);
            m_deps.render.callPause();
        } else if (!minimized && m_wasMinimized) {
            log(u"restore"_s);
            m_deps.render.callResume();
        }
        m_wasMinimized = minimized;
        break;
    }
    case QEvent::Resize:
        storeSize();
        break;
    case QEvent::Move:
        storePosition();
        break;
    default:
        break;
    }
    return false;
}

void WindowManager::onShouldTerminate()
{
    QCoro::connect(m_deps.actions.handleExit(), this, [] {});
}

void WindowManager::storeSize()
{
    const QWidget *window = m_deps.window.window();
    // A minimised or hidden window reports no size worth keeping.
    if (!window->isVisible() || window->isMinimized())
        return;
    const QSize size = window->size();
    // Changes only the two size fields of the current props, so the stored position survives;
    // storePosition() does the reverse.
    m_deps.container.notifier(windowSettingProvider).update([size](WindowProps props) {
        props.width = size.width();
        props.height = size.height();
        return props;
    });
}

void WindowManager::storePosition()
{
    const QWidget *window = m_deps.window.window();
    if (!window->isVisible() || window->isMinimized())
        return;
    // The corner of the outer frame, title bar included, whereas storeSize() records the size
    // without the frame.
    const QPoint position = window->frameGeometry().topLeft();
    m_deps.container.notifier(windowSettingProvider).update([position](WindowProps props) {
        props.left = position.x();
        props.top = position.y();
        return props;
    });
}

void WindowManager::log(const QString &text) const
{
    if (m_deps.log)
        m_deps.log(text);
}
