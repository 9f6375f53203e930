#pragma once

#include <QList>
#include <QWidget>

#include <memory>

#include "enum/Enums.h"
#include "providers/StateContainer.h"
#include "views/dashboard/DashboardServices.h"

class CommonScaffold;
class Grid;
class QScrollArea;

/// The home page: the service's banners, the fixed cards in a tile grid,
/// the LAN sharing card and the entry to the network detection page.
class DashboardView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DashboardView)

public:
    explicit DashboardView(DashboardServices services, QWidget *parent = nullptr);
    ~DashboardView() override;

    [[nodiscard]] Grid *grid() const { return m_grid; }
    /// The cards in the grid, in order.
    [[nodiscard]] const QList<DashboardWidget> &cards() const { return m_cards; }
    [[nodiscard]] QScrollArea *scrollArea() const { return m_scroll; }
    [[nodiscard]] CommonScaffold *scaffold() const { return m_scaffold; }

private:
    [[nodiscard]] QWidget *makeCard(DashboardWidget card);

    SharedDashboardServices m_services;
    CommonScaffold *m_scaffold;
    QScrollArea *m_scroll;
    Grid *m_grid;
    QList<DashboardWidget> m_cards;
    StateSubscription m_subscription;
};

/// The dashboard page over the runtime's objects.
[[nodiscard]] QWidget *makeDashboardPage(const DashboardDeps &deps, QWidget *parent);

/// The tile of a card of the dashboard enumeration.
[[nodiscard]] QWidget *makeDashboardTile(const SharedDashboardServices &services, DashboardWidget card);
