#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "manager/TrayService.h"

class QMenu;
class QSystemTrayIcon;

/// The tray item through Qt's system tray icon. The desktop's tray shows
/// no text beside the icon, so the title goes into the tool tip.
class QtTrayService final : public QObject, public TrayService
{
public:
    explicit QtTrayService(QObject *parent = nullptr);
    ~QtTrayService() override;

    [[nodiscard]] bool isAvailable() const override;
    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(const TrayMenu &menu) override;
    void setTitle(const QString &title) override;
    void popUpContextMenu() override;
    void destroy() override;
    void setListener(TrayListener *listener) override;

    /// The native menu, for tests.
    [[nodiscard]] QMenu *menu() const { return m_menu.get(); }

private:
    void ensureIcon();
    void fill(QMenu *menu, const TrayMenu &model);
    void updateToolTip();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    TrayListener *m_listener = nullptr;
    QString m_iconPath;
    QString m_toolTip;
    QString m_title;
};
