/*
 * Pushes icon, tool tip, menu and title to the tray service, and remembers the last title so that
 * the title can be refreshed often at little cost.
 */
#include "manager/Tray.h"

#include "manager/TrayService.h"

Tray::Tray(TrayService &service, TrayMenuHandlers handlers)
    : m_service(service)
    , m_handlers(std::move(handlers))
{
}

void Tray::update(const Traffic &traffic, const TrayState &state)
{
    m_service.setIcon(TrayMenus::iconPath(state.isStart, state.tunEnable));
    m_service.setToolTip(TrayMenus::toolTip());
    m_service.setContextMenu(TrayMenus::build(state, m_handlers));
    updateTrayTitle(state.showTrayTitle, traffic);
}

void Tray::updateTrayTitle(bool showTrayTitle, const Traffic &traffic)
{
    QString title = TrayMenus::title(showTrayTitle, traffic);
    // m_lastTitle starts out unset, so the first call sends its title even when that is empty.
    if (m_lastTitle == title)
        return;
    m_lastTitle = title;
    m_service.setTitle(title);
}

void Tray::destroy()
{
    m_service.destroy();
}
