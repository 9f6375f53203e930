#pragma once

#include <QStringList>
#include <QWidget>

#include "providers/StateContainer.h"
#include "views/dashboard/DashboardServices.h"

class QVBoxLayout;

namespace material
{
    class Switch;
    class ListTile;
}

/// The card that lets other devices of the local network use the proxy: the
/// core's allow-lan switch and, while connected, this machine's private LAN
/// addresses with the proxy port, ready to copy.
class ClassicLanSharing final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClassicLanSharing)

public:
    /// `services` must outlive the card.
    explicit ClassicLanSharing(SharedDashboardServices services, QWidget *parent = nullptr);

    [[nodiscard]] material::ListTile *switchTile() const { return m_switchTile; }
    /// The lines under the switch, as shown ("en0 · 192.168.1.5:7890", or a notice).
    [[nodiscard]] QStringList lines() const;
    /// Copies the address of entry `index` with the port.
    void copyEntry(int index);

private:
    void rebuild();

    SharedDashboardServices m_services;
    StateContainer &m_container;
    material::ListTile *m_switchTile;
    material::Switch *m_switch;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QStringList m_entries;
    qint64 m_port = 0;
    QStringList m_lines;
    StateSubscription m_configSub;
    StateSubscription m_startSub;
    StateSubscription m_coreSub;
    StateSubscription m_localIpSub;
};
