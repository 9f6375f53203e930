#pragma once

#include <QSet>
#include <QWidget>

#include <vector>

#include "providers/StateContainer.h"

class CommonScaffold;
class UiHost;
class WifiNameService;

/// "On Demand": the Wi-Fi names on which the client counts as suspended,
/// and the location permission the Wi-Fi name needs.
class OnDemandView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OnDemandView)

public:
    OnDemandView(StateContainer &container, WifiNameService *wifi, UiHost &ui, QWidget *parent = nullptr);

    [[nodiscard]] const QSet<QString> &selection() const { return m_selection; }

    /// Opens the add dialog (no SSID) or the edit dialog of `ssid`.
    void handleAddOrUpdate(const std::optional<QString> &ssid);
    void handleReorder(int oldIndex, int newIndex);
    void handleSelectAll();
    /// Removes the selected SSIDs without asking.
    void handleDelete();
    void handleRequestLocationPermission();
    void toggleSelection(const QString &ssid);

private:
    void rebuild();
    [[nodiscard]] QWidget *permissionSection();
    [[nodiscard]] QWidget *ssidHeader();
    [[nodiscard]] QWidget *ssidList();

    StateContainer &m_container;
    WifiNameService *m_wifi;
    UiHost &m_ui;
    CommonScaffold *m_scaffold;
    QSet<QString> m_selection;
    std::vector<StateSubscription> m_subscriptions;
};
