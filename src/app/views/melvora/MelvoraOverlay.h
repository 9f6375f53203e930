#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "manager/appstate/ShellState.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"

class Clock;
class ClockTimer;

/// Holds a page laid over the desktop page area; pages inside find it to
/// close the overlay from their back action.
class ContentOverlayScope final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentOverlayScope)

public:
    /// Takes `child`; `onClose` closes the overlay.
    ContentOverlayScope(QWidget *child, std::function<void()> onClose, QWidget *parent = nullptr);

    /// The nearest scope around `widget` (itself included), or nullptr.
    [[nodiscard]] static ContentOverlayScope *of(const QWidget *widget);
    void close() const;
    [[nodiscard]] QWidget *child() const { return m_child; }

private:
    QWidget *m_child;
    std::function<void()> m_onClose;
};

/// Whether the support page's live-chat panel is alive.
class CsAliveState final : public ValueNotifier<bool>
{
public:
    CsAliveState()
        : ValueNotifier(false)
    {
    }
};

inline const NotifierProvider<CsAliveState> csAliveProvider { QStringLiteral("csAliveProvider"), Lifetime::keepAlive };

/// Keeps the live-chat panel alive for 15 minutes after the support page was
/// last visible, so a short detour keeps the conversation. A change of the
/// session's token drops it at once and closes a live-chat overlay.
class CsAliveNotifier final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CsAliveNotifier)

public:
    static constexpr std::chrono::minutes keepAlive { 15 };

    /// Everything passed must outlive this object; `token` is the session's
    /// token now.
    CsAliveNotifier(StateContainer &container, Clock &clock, std::optional<QString> token, QObject *parent = nullptr);
    ~CsAliveNotifier() override;

    /// Stops the keep-alive and marks the panel gone.
    void destroy();
    /// The session now has `token`: another token (or none) drops the panel.
    void followToken(const std::optional<QString> &token);
    [[nodiscard]] bool isAlive() const;
    [[nodiscard]] bool isTimerRunning() const;

private:
    [[nodiscard]] bool supportVisibleNow() const;
    void synchronise();
    void setAlive(bool alive);

    StateContainer &m_container;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_timer;
    std::optional<QString> m_token;
    std::vector<StateSubscription> m_subscriptions;
};
