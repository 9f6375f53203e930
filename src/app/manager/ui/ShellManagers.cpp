/*
 * Builds the desktop shell around an existing window and wires its parts together in the
 * constructor. ClientShellActions is the hub: the tray, the close shortcut, the window events and
 * the hot keys all hand their requests to it. It is created before the window service and the
 * tray, so both are passed to it afterwards through setters. Later objects hold references to
 * earlier ones, which fixes the order of both creation and teardown. Failures to write desktop
 * entries are logged and do not stop the start-up.
 */
#include "manager/ui/ShellManagers.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include "manager/AutoLaunch.h"
#include "manager/ConnectivityManager.h"
#include "manager/HotKeyManager.h"
#include "manager/Tray.h"
#include "manager/TrayManager.h"
#include "manager/ui/ClientShellActions.h"
#include "manager/ui/MainWindowService.h"
#include "manager/ui/QtTrayService.h"
#include "manager/ui/WindowManager.h"
#include "manager/ui/X11HotKeyService.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "system/WifiNameService.h"

using namespace Qt::StringLiterals;

ShellManagers::ShellManagers(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    StateContainer &container = m_deps.container;
    // Copies the sink and fixes the level, so objects that take a one-argument log function can
    // share it without referring back to m_deps.
    const auto info = [log = m_deps.log](const QString &text) { log(text, LogLevel::info); };

    m_connectivitySource = std::make_unique<NetworkInformationSource>();
    m_actions = std::make_unique<ClientShellActions>(container, m_deps.debouncer, info);
    m_window = std::make_unique<MainWindowService>(m_deps.window, m_deps.render, info);
    m_actions->setWindow(m_window.get());
    m_window->init(container.read(windowSettingProvider));

    m_autoLaunch = std::make_unique<AutoLaunch>(m_deps.autostartDirectory, m_deps.executable);
    m_windowManager = std::make_unique<WindowManager>(WindowManager::Dependencies {
        .container = container,
        .window = *m_window,
        .actions = *m_actions,
        .windowExt = m_deps.windowExt,
        .debouncer = m_deps.debouncer,
        .autoLaunch = m_autoLaunch.get(),
        .render = m_deps.render,
        .log = info,
    });
    // The platform's close-window shortcut (Ctrl+W here) acts as the close button.
    auto *closeShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), &m_deps.window);
    closeShortcut->setObjectName(u"closeWindowShortcut"_s);
    // handleBackOrExit() returns a coroutine task that nobody awaits here. The empty continuation
    // is bound to this object, so it is not called once the object is gone.
    connect(closeShortcut, &QShortcut::activated, this,
        [this] { QCoro::connect(m_actions->handleBackOrExit(), this, [] {}); });
    info(u"window manager attached (minimum 900x660)"_s);

    m_trayService = std::make_unique<QtTrayService>();
    // The handlers run long after the constructor returns. They look up m_actions at call time, so
    // it must outlive the tray; the member order ensures that, as m_tray is declared later and
    // therefore destroyed first.
    TrayMenuHandlers handlers {
        .show = [this] { m_actions->showWindow(); },
        .updateStart = [this] { m_actions->updateStart(); },
        .updateSpeedStatistics = [this] { m_actions->updateSpeedStatistics(); },
        .changeMode = [this](Mode mode) { m_actions->changeMode(mode); },
        .selectProxy = [this](const QString &group, const QString &proxy) { m_actions->selectProxy(group, proxy); },
        .updateTun = [this] { m_actions->updateTun(); },
        .updateSystemProxy = [this] { m_actions->updateSystemProxy(); },
        .updateAutoLaunch = [this] { m_actions->updateAutoLaunch(); },
        .copyText = [this](const QString &text) { m_actions->copyText(text); },
        .exit = [this] { QCoro::connect(m_actions->handleExit(), this, [] {}); },
        .selectedProxyName
        = [&container](const QString &group) { return container.read(selectedProxyNameProvider(group)); },
    };
    // The capture of container refers to the state container itself, not to the local reference,
    // so it stays valid as long as the container lives.
    m_tray = std::make_unique<Tray>(*m_trayService, std::move(handlers));
    m_actions->setTray(m_tray.get());
    m_trayManager = std::make_unique<TrayManager>(TrayManager::Dependencies {
        .container = container,
        .tray = *m_tray,
        .render = m_deps.render,
        .showWindow = [this] { m_actions->showWindow(); },
        .latestTraffic =
            [&container] {
                // An empty history yields a default Traffic, as last() must not be called on an
                // empty list.
                const auto traffics = container.read(trafficsProvider);
                return traffics.isEmpty() ? Traffic {} : traffics.last();
            },
    });
    m_trayManager->updateTray();
    info(m_trayService->isAvailable() ? u"tray available"_s : u"tray unavailable: the desktop shows no tray"_s);

    auto x11 = std::make_unique<X11HotKeyService>();
    info(x11->isAvailable() ? u"hot keys: X11 key grabs ready"_s
                            : u"hot keys unavailable: global keys need an X11 session (platform "_s
                + QGuiApplication::platformName() + u')');
    // Moved only after the messages above, since x11 is null from here on.
    m_hotKeyService = std::move(x11);
    m_hotKeyManager = std::make_unique<HotKeyManager>(container, *m_hotKeyService, *m_actions, m_deps.log);

    // Both this step and the launch-at-login step below return an error value instead of throwing;
    // a failure becomes a warning and the remaining managers are still created.
    if (const auto written = DesktopEntries::writeIfChanged(
            m_deps.applicationsDirectory + u'/' + QString::fromUtf16(DesktopEntries::fileName),
            DesktopEntries::schemeHandlerText(m_deps.executable));
        !written) {
        m_deps.log(u"link handler entry: "_s + written.error(), LogLevel::warning);
    }
    // Applies the stored setting once at start-up; WindowManager's subscription handles later
    // changes to it.
    if (const auto launching = m_autoLaunch->updateStatus(container.read(appSettingProvider).autoLaunch); !launching)
        m_deps.log(u"launch at login: "_s + launching.error(), LogLevel::warning);
    info(u"launch at login: "_s + (m_autoLaunch->isEnable() ? u"on"_s : u"off"_s));

    m_connectivityManager = std::make_unique<ConnectivityManager>(
        container, *m_connectivitySource, m_deps.wifi, m_deps.onConnectivityChanged, m_deps.log);
    if (m_connectivitySource->isKnown()) {
        info(u"connectivity: "_s + m_connectivitySource->current().join(u',') + u" (network information backend)"_s);
        // Feeds the present state in by hand, so the manager does not have to wait for the first
        // change to learn it.
        m_connectivityManager->handleChange(m_connectivitySource->current());
    } else {
        info(u"connectivity: no network information backend; proceeding as online"_s);
    }
}

void ShellManagers::stowWindow()
{
    // Asked on each call rather than remembered, so a tray that appeared or vanished since
    // start-up is taken into account.
    if (m_trayService->isAvailable()) {
        QCoro::connect(m_window->hide(), this, [] {});
        return;
    }
    m_deps.log(u"no tray: the window goes to the taskbar"_s, LogLevel::info);
    m_window->minimize();
}

// The managers go first, while the objects they refer to are still alive. WindowManager's
// destructor, for instance, asks the window service for the widget to remove its event filter. The
// remaining members follow in reverse order of declaration.
ShellManagers::~ShellManagers()
{
    // Reverse order of creation.
    m_connectivityManager.reset();
    m_hotKeyManager.reset();
    m_trayManager.reset();
    m_windowManager.reset();
}
