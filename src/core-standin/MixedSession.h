#pragma once

#include "CoreConfig.h"
#include "Router.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QTcpSocket;
class ConnectionTracker;

/// Bounds that keep one client from holding the mixed port or the core's
/// memory; tests shorten the times.
struct MixedPortLimits
{
    /// From accepting a connection until its request has been read.
    std::chrono::milliseconds headerTimeout { std::chrono::seconds(30) };
    /// A relayed connection with no traffic either way for this long is closed.
    std::chrono::milliseconds idleTimeout { std::chrono::minutes(10) };
    /// Connections served at once; further ones are closed at once.
    int maxSessions = 512;
};

/// Where a connection goes, as the core decided.
struct OutboundChoice
{
    RouteDecision route;
    QStringList chains; // concrete proxy first
    bool reject = false;
};

/// What a session needs from the core.
class MixedPortContext
{
public:
    virtual ~MixedPortContext() = default;

    /// Routes a connection through the rules and groups.
    virtual OutboundChoice choose(const ConnectionRequest &request) = 0;
    /// Whether a plain HTTP request is answered by the core itself (204).
    [[nodiscard]] virtual bool answersLocally(const QUrl &url) const = 0;
    virtual void log(LogLevel level, const QString &text) = 0;
    virtual ConnectionTracker &tracker() = 0;
};

/// One client connection of the mixed port: SOCKS5, HTTP CONNECT or plain
/// HTTP proxy requests, relayed straight to the destination.
class MixedSession final : public QObject
{
    Q_OBJECT

public:
    MixedSession(QTcpSocket *client, MixedPortContext &context, quint16 inboundPort, const MixedPortLimits &limits = {},
        QObject *parent = nullptr);
    ~MixedSession() override;

    MixedSession(const MixedSession &) = delete;
    MixedSession &operator=(const MixedSession &) = delete;

    /// Ends both sides at once.
    void abort();

Q_SIGNALS:
    void finished();

private:
    enum class Stage
    {
        Sniffing,
        SocksGreeting,
        SocksRequest,
        HttpHead,
        Connecting,
        Relaying,
        Closing,
    };
    enum class Kind
    {
        Unknown,
        Socks5,
        HttpConnect,
        HttpPlain,
    };

    void readClient();
    void process();
    bool handleSocksGreeting();
    bool handleSocksRequest();
    bool handleHttpHead();
    void openUpstream(const QString &host, quint16 port);
    void upstreamConnected();
    void upstreamFailed(const QString &reason, int socksCode);
    void relayToUpstream();
    void relayToClient();
    void relay(QTcpSocket *from, QTcpSocket *to, bool upload, bool everything);
    void headerTimedOut();
    void idleTimedOut();
    void sideClosed();
    void answerHttp(int status, const QByteArray &reason);
    void answerSocks(quint8 code);
    void closeAfterWrite();
    void finish();
    [[nodiscard]] ConnectionRequest request() const;
    [[nodiscard]] QString endpointText() const;

    QPointer<QTcpSocket> m_client;
    QPointer<QTcpSocket> m_upstream;
    MixedPortContext &m_context;
    quint16 m_inboundPort = 0;
    Stage m_stage = Stage::Sniffing;
    Kind m_kind = Kind::Unknown;
    QByteArray m_buffer;
    QByteArray m_forwardFirst; // bytes for the destination once connected
    QString m_host;
    quint16 m_port = 0;
    OutboundChoice m_choice;
    QString m_trackId;
    QTimer m_connectTimer;
    QTimer m_headerTimer;
    QTimer m_idleTimer;
    qsizetype m_headScanned = 0; // the head's end is not before this
    bool m_uploadWaiting = false; // the destination has not taken what it got
    bool m_downloadWaiting = false; // the client has not taken what it got
    bool m_finished = false;
};
