#pragma once

#include "MixedSession.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

#include <tl/expected.hpp>

/// The core's mixed proxy port (HTTP and SOCKS5 on one port), on loopback only.
class MixedPortServer final : public QObject
{
    Q_OBJECT

public:
    explicit MixedPortServer(MixedPortContext &context, MixedPortLimits limits = {}, QObject *parent = nullptr);
    ~MixedPortServer() override;

    MixedPortServer(const MixedPortServer &) = delete;
    MixedPortServer &operator=(const MixedPortServer &) = delete;

    /// Listens on 127.0.0.1:port; a running listener on another port is closed first.
    [[nodiscard]] tl::expected<void, QString> listen(quint16 port);
    /// Stops listening and ends every session.
    void close();

    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

private:
    void acceptConnections();

    MixedPortContext &m_context;
    MixedPortLimits m_limits;
    QTcpServer m_server;
    QList<QPointer<MixedSession>> m_sessions;
};
