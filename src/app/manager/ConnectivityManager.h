#pragma once

#include <QObject>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>

#include "enum/Enums.h"

class StateContainer;
class WifiNameService;

/// Where changes of the network connection come from: each change is the
/// list of the current connection kinds ("wifi", "ethernet", "mobile",
/// "vpn", "bluetooth", "other", or "none" when offline).
class ConnectivitySource
{
public:
    using Listener = std::function<void(const QStringList &)>;

    virtual ~ConnectivitySource() = default;

    /// False when the platform reports nothing: the client then proceeds as
    /// if online and never hears of a change.
    [[nodiscard]] virtual bool isKnown() const = 0;
    /// One listener; an empty one removes it.
    virtual void setListener(Listener listener) = 0;
};

/// Connectivity from Qt's network information backend.
class NetworkInformationSource final : public QObject, public ConnectivitySource
{
public:
    explicit NetworkInformationSource(QObject *parent = nullptr);

    [[nodiscard]] bool isKnown() const override { return m_known; }
    void setListener(Listener listener) override;
    /// The current kinds.
    [[nodiscard]] QStringList current() const;

private:
    void report();

    bool m_known = false;
    Listener m_listener;
};

/// Follows connection changes: keeps the current Wi-Fi name in the state
/// container and reports every change to the application. A Wi-Fi name
/// that arrives after a newer change is dropped.
class ConnectivityManager final : public QObject
{
public:
    using LogSink = std::function<void(const QString &, LogLevel)>;
    using ChangeCallback = std::function<void(const QStringList &)>;

    ConnectivityManager(StateContainer &container, ConnectivitySource &source, WifiNameService &wifi,
        ChangeCallback onConnectivityChanged, LogSink log, QObject *parent = nullptr);
    ~ConnectivityManager() override;

    /// One change of the connection list.
    void handleChange(const QStringList &kinds);

private:
    QCoro::Task<> readWifiName(quint64 generation);

    StateContainer &m_container;
    ConnectivitySource &m_source;
    WifiNameService &m_wifi;
    ChangeCallback m_onChanged;
    LogSink m_log;
    /// Raised by every change; a name asked for under an older value is stale.
    quint64 m_generation = 0;
};
