#pragma once

#include <QString>

#include <optional>

#include "manager/TrayMenu.h"

class TrayService;

/// Builds the tray item from the client's state: icon, tool tip, menu, title.
class Tray final
{
public:
    Tray(TrayService &service, TrayMenuHandlers handlers);
    Tray(const Tray &) = delete;
    Tray &operator=(const Tray &) = delete;

    /// Sets icon and tool tip, rebuilds the whole menu, then the title.
    void update(const Traffic &traffic, const TrayState &state);
    /// Sends the title only when its text changed.
    void updateTrayTitle(bool showTrayTitle, const Traffic &traffic);
    void destroy();

    [[nodiscard]] TrayService &service() const { return m_service; }

private:
    TrayService &m_service;
    TrayMenuHandlers m_handlers;
    std::optional<QString> m_lastTitle;
};
