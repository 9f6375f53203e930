#pragma once

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

#include "providers/StateContainer.h"
#include "views/dashboard/DashboardServices.h"

class ClockTimer;
class QLabel;

namespace material
{
    class IconButton;
}

class ConnectCircle;
class MelvoraConnectTipBubble;

/// The large round button that connects and disconnects: counts down 3-2-1
/// while starting, turns green once connected (amber when the connection is
/// suspended on this network), and warns when nothing came up within 15 s.
/// Without a profile it follows the service subscription instead.
class ConnectButton final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectButton)

public:
    static constexpr std::chrono::milliseconds countdownStep { 600 };
    static constexpr std::chrono::milliseconds timeoutDelay { 15000 };
    static constexpr std::chrono::milliseconds conflictQuiet { 20000 };
    static constexpr std::chrono::milliseconds tourDelay { 1200 };
    static constexpr std::chrono::milliseconds statusDebounce { 300 };

    /// `services` must outlive the button.
    explicit ConnectButton(SharedDashboardServices services, QWidget *parent = nullptr);
    ~ConnectButton() override;

    /// What a tap on the round button does.
    void tap();

    /// The title as painted in the circle.
    [[nodiscard]] QString title() const;
    /// The subtitle as painted under the title.
    [[nodiscard]] QString subtitle() const;
    /// The line under the button ("Tap to disconnect · ↑ …").
    [[nodiscard]] QString statusLine() const;
    [[nodiscard]] bool isCountingDown() const { return m_countdown; }
    [[nodiscard]] int countdownValue() const { return m_countdownValue; }
    [[nodiscard]] bool isPulsing() const { return m_pulsing; }
    /// Whether the pulse ring is animating now (it pauses while hidden).
    [[nodiscard]] bool isPulseAnimating() const;
    /// How often the button's face was drawn; the pulse frames reuse it.
    [[nodiscard]] int faceRenders() const;
    [[nodiscard]] bool isTipShown() const;
    [[nodiscard]] QColor background() const;
    /// The background as painted now (on its way to background() while the
    /// face crossfades after a change of state).
    [[nodiscard]] QColor shownBackground() const;
    [[nodiscard]] QColor foreground() const;
    [[nodiscard]] MelvoraConnectTipBubble *tipBubble() const { return m_tip; }
    [[nodiscard]] material::IconButton *quickSettingsButton() const { return m_quickSettings; }

private:
    struct Look;
    [[nodiscard]] Look look() const;
    void onStarted(bool started);
    void toggle(bool start);
    void countdownTick();
    void timeoutCheck();
    void dismissTip();
    void applyLook(bool crossfade = true);
    void updateStatusLine();
    void syncPulse();

    SharedDashboardServices m_services;
    StateContainer &m_container;

    bool m_started = false;
    bool m_countdown = false;
    int m_countdownValue = 0;
    bool m_awaitingStart = false;
    /// When the pending connect was asked for.
    std::optional<QDateTime> m_tappedAt;
    bool m_tipFlag = false;
    bool m_hasProfile = false;
    bool m_suspended = false;
    bool m_realTun = false;
    bool m_systemProxy = false;
    bool m_pulsing = false;

    std::unique_ptr<ClockTimer> m_countdownTimer;
    std::unique_ptr<ClockTimer> m_timeoutTimer;
    std::unique_ptr<ClockTimer> m_tourTimer;

    MelvoraConnectTipBubble *m_tip;
    ConnectCircle *m_circle;
    material::IconButton *m_quickSettings;
    QLabel *m_statusLine;

    StateSubscription m_startSub;
    StateSubscription m_profilesSub;
    StateSubscription m_suspendSub;
    StateSubscription m_realTunSub;
    StateSubscription m_systemProxySub;
    StateSubscription m_trafficSub;
};
