/*
 * Links the state container and the tray in both directions. Two subscriptions push state changes
 * out to the tray, and the service's listener callbacks bring clicks back in.
 */
#include "manager/TrayManager.h"

#include "manager/Tray.h"
#include "providers/ConnectionState.h"

TrayManager::TrayManager(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    m_deps.tray.service().setListener(this);
    m_stateSubscription = m_deps.container.listen(trayStateProvider, this, [this](const TrayState &) { updateTray(); });
    // A title change goes straight to the title, without rebuilding the menu.
    m_titleSubscription = m_deps.container.listen(trayTitleStateProvider, this,
        [this](const TrayTitleState &state) { m_deps.tray.updateTrayTitle(state.showTrayTitle, state.traffic); });
}

TrayManager::~TrayManager()
{
    // The service is only referenced here and may live on, so it must not keep a pointer to this
    // object.
    m_deps.tray.service().setListener(nullptr);
}

void TrayManager::updateTray()
{
    const Traffic traffic = m_deps.latestTraffic ? m_deps.latestTraffic() : Traffic {};
    m_deps.tray.update(traffic, m_deps.container.read(trayStateProvider));
}

void TrayManager::onTrayIconPressed()
{
    if (m_deps.showWindow)
        m_deps.showWindow();
}

void TrayManager::onTrayIconRightPressed()
{
    m_deps.tray.service().popUpContextMenu();
}

void TrayManager::onTrayMenuItemClicked(const TrayMenuItem &)
{
    m_deps.render.callActive();
}
