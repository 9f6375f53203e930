#pragma once

#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "actions/RouteLoadGuard.h"
#include "providers/StateContainer.h"

class MelvoraAuthNotifier;
class MelvoraRouteLoad;

namespace material
{
    class Button;
    class TextLabel;
}

/// Shows the route-load notice instead of its child while the service
/// profile's routes of the current session are reloading or failed to load.
class MelvoraRouteLoadGate final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraRouteLoadGate)

public:
    struct Dependencies
    {
        MelvoraRouteLoad &state;
        StateContainer &container;
        MelvoraAuthNotifier &auth;
        /// The key of the current profile and session, if it is the service's.
        std::function<std::optional<RouteLoadKey>()> currentKey;
        /// Reloads the stored routes (restarting the core).
        std::function<QCoro::Task<>()> reload;
        /// Opens the report-an-issue sheet.
        std::function<void(QWidget *context)> uploadDiagnostics;
    };

    MelvoraRouteLoadGate(Dependencies dependencies, QWidget *child, QWidget *parent = nullptr);
    ~MelvoraRouteLoadGate() override;

    [[nodiscard]] bool isNoticeShown() const;

private:
    void refresh();
    void runReload();

    Dependencies m_deps;
    QStackedLayout *m_stack;
    QWidget *m_child;
    QWidget *m_notice;
    material::TextLabel *m_title;
    QWidget *m_actions;
    material::Button *m_reload;
    bool m_reloading = false;
    StateSubscription m_profileSubscription;
};
