#pragma once

#include <QString>

#include "manager/TrayMenu.h"

/// Pointer and menu events of the tray item.
class TrayListener
{
public:
    virtual ~TrayListener() = default;

    virtual void onTrayIconPressed() = 0;
    virtual void onTrayIconRightPressed() = 0;
    /// After the item's own click handler has run.
    virtual void onTrayMenuItemClicked(const TrayMenuItem &item) = 0;
};

/// The desktop's status item: an icon, a tool tip, a title and a context menu.
class TrayService
{
public:
    virtual ~TrayService() = default;

    /// Whether the desktop shows tray items at all.
    [[nodiscard]] virtual bool isAvailable() const = 0;
    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    /// Replaces the whole menu; the service runs an item's click handler,
    /// then tells the listener.
    virtual void setContextMenu(const TrayMenu &menu) = 0;
    /// The text shown beside the icon; empty shows the icon alone.
    virtual void setTitle(const QString &title) = 0;
    virtual void popUpContextMenu() = 0;
    /// Removes the item.
    virtual void destroy() = 0;
    /// One listener; nullptr removes it.
    virtual void setListener(TrayListener *listener) = 0;
};
