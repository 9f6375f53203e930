#pragma once

#include <QObject>

#include <functional>

#include "manager/RenderHooks.h"
#include "manager/TrayService.h"
#include "providers/StateContainer.h"

class Tray;

/// Keeps the tray item in step with the client's state and turns its
/// pointer and menu events into actions.
class TrayManager final : public QObject, private TrayListener
{
public:
    struct Dependencies
    {
        StateContainer &container;
        Tray &tray;
        RenderHooks render;
        /// The icon's primary click.
        std::function<void()> showWindow;
        /// Latest traffic sample, zero when none.
        std::function<Traffic()> latestTraffic;
    };

    explicit TrayManager(Dependencies dependencies, QObject *parent = nullptr);
    ~TrayManager() override;

    /// Rebuilds the item from the current state.
    void updateTray();

private:
    void onTrayIconPressed() override;
    void onTrayIconRightPressed() override;
    void onTrayMenuItemClicked(const TrayMenuItem &item) override;

    Dependencies m_deps;
    StateSubscription m_stateSubscription;
    StateSubscription m_titleSubscription;
};
