#include "manager/ui/QtTrayService.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

using namespace Qt::StringLiterals;

QtTrayService::QtTrayService(QObject *parent)
    : QObject(parent)
{
}

QtTrayService::~QtTrayService() = default;

bool QtTrayService::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayService::ensureIcon()
{
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>();
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!m_listener)
            return;
        // A right click opens the context menu by itself.
        if (reason == QSystemTrayIcon::Trigger)
            m_listener->onTrayIconPressed();
    });
    if (isAvailable())
        m_icon->show();
}

void QtTrayService::setIcon(const QString &path)
{
    ensureIcon();
    if (path == m_iconPath)
        return;
    m_iconPath = path;
    QIcon icon(path);
    // Monochrome artwork that follows the panel's colours where the desktop supports it.
    icon.setIsMask(true);
    m_icon->setIcon(icon);
}

void QtTrayService::setToolTip(const QString &text)
{
    m_toolTip = text;
    updateToolTip();
}

void QtTrayService::setTitle(const QString &title)
{
    m_title = title;
    updateToolTip();
}

void QtTrayService::updateToolTip()
{
    ensureIcon();
    m_icon->setToolTip(m_title.isEmpty() ? m_toolTip : m_toolTip + u'\n' + m_title);
}

void QtTrayService::setContextMenu(const TrayMenu &menu)
{
    ensureIcon();
    auto next = std::make_unique<QMenu>();
    fill(next.get(), menu);
    m_icon->setContextMenu(next.get());
    // The old menu may be the one that emitted the click being handled.
    if (m_menu)
        m_menu.release()->deleteLater();
    m_menu = std::move(next);
}

void QtTrayService::fill(QMenu *menu, const TrayMenu &model)
{
    for (const TrayMenuItem &item : model.items) {
        switch (item.type) {
        case TrayMenuItem::Type::separator:
            menu->addSeparator();
            break;
        case TrayMenuItem::Type::submenu: {
            QMenu *submenu = menu->addMenu(item.label);
            // Filled on first opening: most of them never open.
            connect(submenu, &QMenu::aboutToShow, this, [this, submenu, build = item.submenu] {
                if (!submenu->isEmpty() || !build)
                    return;
                fill(submenu, build());
            });
            break;
        }
        case TrayMenuItem::Type::normal:
        case TrayMenuItem::Type::checkbox: {
            QAction *action = menu->addAction(item.label);
            action->setEnabled(!item.disabled);
            if (item.type == TrayMenuItem::Type::checkbox) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            connect(action, &QAction::triggered, this, [this, item, action] {
                // The check mark shows the client's state, not the click: a
                // refused toggle leaves it as it was, a taken one rebuilds the menu.
                if (item.type == TrayMenuItem::Type::checkbox)
                    action->setChecked(item.checked);
                if (item.onClick)
                    item.onClick();
                if (m_listener)
                    m_listener->onTrayMenuItemClicked(item);
            });
            break;
        }
        }
    }
}

void QtTrayService::popUpContextMenu()
{
    if (m_menu && m_icon)
        m_menu->popup(m_icon->geometry().center());
}

void QtTrayService::destroy()
{
    if (m_icon)
        m_icon->hide();
    m_icon.reset();
    m_menu.reset();
    m_iconPath.clear();
}

void QtTrayService::setListener(TrayListener *listener)
{
    m_listener = listener;
}
