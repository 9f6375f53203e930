#pragma once

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ClockTimer;
class CommandRunner;
class GlobalState;

/// While connected, every 45 s: warns about other VPN services and probes
/// the tunnel through the core's mixed port. It only observes and logs; it
/// never restarts the core.
class KeepAlive final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KeepAlive)

public:
    using Probe = std::function<QCoro::Task<bool>(int mixedPort)>;

    struct Dependencies
    {
        GlobalState &global;
        Clock &clock;
        CommandRunner &commands;
        /// The session's start and the moment it connected.
        std::function<std::optional<QDateTime>()> startTime;
        std::function<std::optional<QDateTime>()> connectedAt;
        /// Defaults to probeThroughProxy.
        Probe probe {};
    };

    static constexpr std::chrono::seconds interval { 45 };
    static constexpr std::chrono::seconds grace { 20 };
    /// A public connectivity check; the core answers it or forwards it.
    static QString probeUrl();

    explicit KeepAlive(Dependencies dependencies, QObject *parent = nullptr);
    ~KeepAlive() override;

    /// (Re)starts the periodic run with a fresh failure count.
    void start();
    void stop();
    /// The periodic run is armed (a session is connected).
    [[nodiscard]] bool running() const { return m_timer != nullptr; }
    /// One run; overlapping runs skip the probe.
    QCoro::Task<> tick();
    QCoro::Task<> checkOtherVpnWhileConnected();

    /// GET of probeUrl through the HTTP proxy 127.0.0.1:`port`, within 8 s,
    /// no redirects; true on 204 or 200.
    static QCoro::Task<bool> probeThroughProxy(int port, QString url = probeUrl());

    [[nodiscard]] int failCount() const { return m_failCount; }

private:
    Dependencies m_deps;
    std::unique_ptr<ClockTimer> m_timer;
    bool m_probeRunning = false;
    int m_failCount = 0;
    /// Every VPN service warned about, for the life of the process.
    QSet<QString> m_warnedVpnNames;
};
