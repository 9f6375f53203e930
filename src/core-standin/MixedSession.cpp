/*
 * Carries one client connection through the mixed port, from its first byte to the close of both
 * sockets. m_stage is the state the handlers share: process sniffs SOCKS5 or HTTP and parses the
 * request out of m_buffer, openUpstream asks the context for a choice and dials, upstreamConnected
 * answers the client and registers with the tracker, and relay then moves bytes both ways.
 * Refusals leave through closeAfterWrite, so that the answer still gets out, while idle timeouts
 * and outside closes use abort. Both ways end in finish, which does its work once and schedules
 * the deletion.
 */
#include "MixedSession.h"

#include "ConnectionTracker.h"

#include <QTcpSocket>
#include <QtEndian>

namespace
{
    constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    constexpr int kConnectTimeoutMs = 10'000;
    // Flow control: a socket's reading stops once Qt holds this much of it,
    // and a side is read only while the other has less than this unsent.
    constexpr qint64 kReadBufferBytes = 256 * 1024;
    constexpr qint64 kMaxUnsentBytes = 1024 * 1024;

    constexpr quint8 kSocksVersion = 0x05;
    constexpr quint8 kSocksGeneralFailure = 0x01;
    constexpr quint8 kSocksNotAllowed = 0x02;
    constexpr quint8 kSocksHostUnreachable = 0x04;
    constexpr quint8 kSocksConnectionRefused = 0x05;
    constexpr quint8 kSocksCommandNotSupported = 0x07;
    constexpr quint8 kSocksAddressNotSupported = 0x08;

    /// Splits "host:port" or "[v6]:port".
    bool splitAuthority(const QString &authority, int defaultPort, QString &host, quint16 &port)
    {
        QString rest = authority;
        int parsedPort = defaultPort;
        if (rest.startsWith(QLatin1Char('['))) {
            const qsizetype close = rest.indexOf(QLatin1Char(']'));
            if (close < 0)
                return false;
            // For "[::1]:443" the closing bracket is at 4, so the host is "::1" and ":443" is left
            // for the port.
            host = rest.mid(1, close - 1);
            rest = rest.mid(close + 1);
            if (rest.startsWith(QLatin1Char(':'))) {
                bool ok = false;
                parsedPort = rest.mid(1).toInt(&ok);
                if (!ok)
                    return false;
            }
        } else {
            const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
            if (colon >= 0) {
                bool ok = false;
                parsedPort = rest.mid(colon + 1).toInt(&ok);
                if (!ok)
                    return false;
                host = rest.left(colon);
            } else {
                host = rest;
            }
        }
        if (host.isEmpty() || parsedPort <= 0 || parsedPort > 65535)
            return false;
        port = static_cast<quint16>(parsedPort);
        return true;
    }

    /// Where a request head ends: the position of the line break before the
    /// empty line, and where the body starts. Bare "\n" line ends count too.
    std::optional<std::pair<qsizetype, qsizetype>> headEnd(const QByteArray &buffer, qsizetype from)
    {
        // For "GET / HTTP/1.1\r\n\r\n" the first line feed is at 15, which gives 15 and 18: the
        // head ends before it, the body starts after the second one.
        for (qsizetype i = buffer.indexOf('\n', from); i >= 0; i = buffer.indexOf('\n', i + 1)) {
            if (i + 1 < buffer.size() && buffer.at(i + 1) == '\n')
                return std::pair { i, i + 2 };
            if (i + 2 < buffer.size() && buffer.at(i + 1) == '\r' && buffer.at(i + 2) == '\n')
                return std::pair { i, i + 3 };
        }
        return std::nullopt;
    }

    // Headers dropped from a plain request before it is passed on. Transfer-Encoding is not among
    // them, because the body is forwarded byte for byte and still needs its framing described.
    bool isHopByHop(const QByteArray &name)
    {
        const QByteArray lower = name.trimmed().toLower();
        return lower == "connection" || lower == "keep-alive" || lower == "proxy-connection"
            || lower == "proxy-authorization" || lower == "proxy-authenticate";
    }
}

MixedSession::MixedSession(
    QTcpSocket *client, MixedPortContext &context, quint16 inboundPort, const MixedPortLimits &limits, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_context(context)
    , m_inboundPort(inboundPort)
{
    client->setParent(this);
    client->setReadBufferSize(kReadBufferBytes);
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this,
        [this] { upstreamFailed(QStringLiteral("i/o timeout"), kSocksHostUnreachable); });
    m_headerTimer.setSingleShot(true);
    connect(&m_headerTimer, &QTimer::timeout, this, &MixedSession::headerTimedOut);
    // Not restarted by arriving bytes: it bounds the whole request phase, so a client that
    // trickles its request gains no time.
    m_headerTimer.start(limits.headerTimeout);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(limits.idleTimeout);
    connect(&m_idleTimer, &QTimer::timeout, this, &MixedSession::idleTimedOut);
    connect(client, &QTcpSocket::readyRead, this, &MixedSession::readClient);
    // What the client took makes room for more of the destination's bytes.
    connect(client, &QTcpSocket::bytesWritten, this, &MixedSession::relayToClient);
    connect(client, &QTcpSocket::disconnected, this, &MixedSession::sideClosed);
    // Bytes that arrived earlier may bring no further readyRead. The call is queued because the
    // creator connects to finished only after this constructor returns.
    if (client->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &MixedSession::readClient, Qt::QueuedConnection);
}

MixedSession::~MixedSession()
{
    // Covers a session deleted without finish, which clears the id once it has reported it.
    if (!m_trackId.isEmpty())
        m_context.tracker().finish(m_trackId);
}

void MixedSession::abort()
{
    // Aborting a connected socket emits disconnected at once and so re-enters sideClosed, which
    // may already reach finish; the flag there makes the call below harmless.
    if (m_upstream)
        m_upstream->abort();
    if (m_client)
        m_client->abort();
    finish();
}

void MixedSession::readClient()
{
    if (!m_client)
        return;
    if (m_stage == Stage::Relaying) {
        relayToUpstream();
        return;
    }
    // While the destination is being reached the client's bytes wait in its
    // socket, which stops reading once full.
    if (m_stage == Stage::Connecting || m_stage == Stage::Closing)
        return;
    m_buffer.append(m_client->readAll());
    process();
}

void MixedSession::headerTimedOut()
{
    if (m_finished || m_stage == Stage::Connecting || m_stage == Stage::Relaying || m_stage == Stage::Closing)
        return;
    m_context.log(LogLevel::Debug,
        QStringLiteral("[Mixed] %1 sent no complete request in time").arg(m_client ? endpointText() : QString()));
    // Only a client known to speak HTTP can read a 408; one that sent nothing or is halfway
    // through SOCKS is just cut off.
    if (m_stage == Stage::HttpHead)
        answerHttp(408, "Request Timeout");
    else
        abort();
}

void MixedSession::idleTimedOut()
{
    if (m_finished || m_stage != Stage::Relaying)
        return;
    m_context.log(LogLevel::Debug, QStringLiteral("[TCP] %1 closed after being idle").arg(endpointText()));
    abort();
}

// Runs the stage handlers until one needs more bytes or has ended the parsing. A handler returns
// true only when it moved to a stage whose input may already be in the buffer, as when a SOCKS5
// greeting and request arrive together.
void MixedSession::process()
{
    while (true) {
        bool progressed = false;
        switch (m_stage) {
        case Stage::Sniffing:
            if (m_buffer.isEmpty())
                return;
            // The byte is only looked at, not removed: the SOCKS handlers count their offsets from
            // it and the HTTP head begins with it.
            if (static_cast<quint8>(m_buffer.at(0)) == kSocksVersion) {
                m_kind = Kind::Socks5;
                m_stage = Stage::SocksGreeting;
            } else if (static_cast<quint8>(m_buffer.at(0)) == 0x04) {
                m_context.log(LogLevel::Warning, QStringLiteral("[Mixed] SOCKS4 is not supported"));
                abort();
                return;
            } else {
                m_stage = Stage::HttpHead;
            }
            progressed = true;
            break;
        case Stage::SocksGreeting:
            progressed = handleSocksGreeting();
            break;
        case Stage::SocksRequest:
            progressed = handleSocksRequest();
            break;
        case Stage::HttpHead:
            progressed = handleHttpHead();
            break;
        case Stage::Connecting:
            // What came with the request goes to the destination first.
            m_forwardFirst.append(m_buffer);
            m_buffer.clear();
            return;
        case Stage::Relaying:
        case Stage::Closing:
            return;
        }
        if (!progressed || m_finished)
            return;
    }
}

bool MixedSession::handleSocksGreeting()
{
    // Version, number of methods, then the methods. For 05 01 00 the count is 1 and three bytes
    // are needed.
    if (m_buffer.size() < 2)
        return false;
    const int methods = static_cast<quint8>(m_buffer.at(1));
    if (m_buffer.size() < 2 + methods)
        return false;
    const QByteArray offered = m_buffer.mid(2, methods);
    m_buffer.remove(0, 2 + methods);
    // 0x00 is the method without authentication, the sole one accepted; 0xff tells the client that
    // none of its offers will do. An empty offer is refused as well.
    if (!offered.contains('\x00')) {
        m_client->write(QByteArray("\x05\xff", 2));
        closeAfterWrite();
        return false;
    }
    // The length is given because the text constructor would stop at the zero byte.
    m_client->write(QByteArray("\x05\x00", 2));
    m_stage = Stage::SocksRequest;
    return true;
}

bool MixedSession::handleSocksRequest()
{
    // The fifth byte is the name's length for address type 0x03, so needed can be worked out only
    // once it is there.
    if (m_buffer.size() < 5)
        return false;
    const quint8 command = static_cast<quint8>(m_buffer.at(1));
    const quint8 addressType = static_cast<quint8>(m_buffer.at(3));
    qsizetype needed = 0;
    switch (addressType) {
    case 0x01:
        needed = 4 + 4 + 2;
        break;
    case 0x03:
        // A five-letter name needs 4 + 1 + 5 + 2 = 12 bytes, with the port in the last two.
        needed = 4 + 1 + static_cast<quint8>(m_buffer.at(4)) + 2;
        break;
    case 0x04:
        needed = 4 + 16 + 2;
        break;
    default:
        // Without a known address type the request's length is unknown, so nothing behind it could
        // be parsed.
        answerSocks(kSocksAddressNotSupported);
        return false;
    }
    if (m_buffer.size() < needed)
        return false;
    const QByteArray request = m_buffer.left(needed);
    m_buffer.remove(0, needed);
    const quint16 port = qFromBigEndian<quint16>(request.constData() + needed - 2);
    QString host;
    if (addressType == 0x01) {
        host = QHostAddress(qFromBigEndian<quint32>(request.constData() + 4)).toString();
    } else if (addressType == 0x03) {
        host = QString::fromUtf8(request.mid(5, static_cast<quint8>(request.at(4))));
    } else {
        Q_IPV6ADDR v6;
        std::memcpy(&v6, request.constData() + 4, 16);
        host = QHostAddress(v6).toString();
    }
    if (command != 0x01) {
        m_context.log(LogLevel::Warning, QStringLiteral("[Mixed] SOCKS5 command %1 is not supported").arg(command));
        answerSocks(kSocksCommandNotSupported);
        return false;
    }
    if (host.isEmpty() || port == 0) {
        answerSocks(kSocksAddressNotSupported);
        return false;
    }
    // Data the client sent right behind its request goes on to the destination.
    m_forwardFirst = m_buffer;
    m_buffer.clear();
    openUpstream(host, port);
    return false;
}

bool MixedSession::handleHttpHead()
{
    // The search resumes two bytes before the old end, since a line feed there may lack the rest
    // of its empty line: after "\n\r" just one more "\n" completes the head.
    const auto end = headEnd(m_buffer, m_headScanned);
    if (!end) {
        if (m_buffer.size() > kMaxHeadBytes)
            answerHttp(431, "Request Header Fields Too Large");
        // Later bytes are searched from here on, not from the start again.
        m_headScanned = std::max<qsizetype>(0, m_buffer.size() - 2);
        return false;
    }
    if (end->first > kMaxHeadBytes) {
        answerHttp(431, "Request Header Fields Too Large");
        return false;
    }
    m_headerTimer.stop();
    const QByteArray head = m_buffer.left(end->first);
    const QByteArray rest = m_buffer.mid(end->second);
    m_buffer.clear();

    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    // Split at single spaces, so exactly three parts are accepted; a doubled space yields four and
    // is refused. HTTP/1.0 and 1.1 both pass.
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
        answerHttp(400, "Bad Request");
        return false;
    }
    const QByteArray method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);

    if (method == "CONNECT") {
        m_kind = Kind::HttpConnect;
        QString host;
        quint16 port = 0;
        // The default of -1 fails the range check, so a CONNECT target without a port gets a 400.
        if (!splitAuthority(QString::fromUtf8(target), -1, host, port)) {
            answerHttp(400, "Bad Request");
            return false;
        }
        // Nothing is written to the client yet: the 200 follows once the destination is connected,
        // and bytes sent early wait in m_forwardFirst.
        m_forwardFirst = rest;
        openUpstream(host, port);
        return false;
    }

    m_kind = Kind::HttpPlain;
    const QUrl url(QString::fromUtf8(target), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("http") || url.host().isEmpty()) {
        // Only absolute http:// targets are proxy requests.
        answerHttp(400, "Bad Request");
        return false;
    }
    if ((method == "GET" || method == "HEAD") && m_context.answersLocally(url)) {
        m_context.log(LogLevel::Debug, QStringLiteral("[HTTP] %1 answered locally").arg(url.toString()));
        m_client->write("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        closeAfterWrite();
        return false;
    }

    // A destination expects the path, not the absolute address a proxy is given. For host h, port
    // 8080, path /a and query b=1 the line of a GET becomes GET /a?b=1 HTTP/1.1.
    QByteArray pathAndQuery = url.path(QUrl::FullyEncoded).toUtf8();
    if (pathAndQuery.isEmpty())
        pathAndQuery = "/";
    if (url.hasQuery())
        pathAndQuery += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    QByteArray upstreamHead = method + ' ' + pathAndQuery + ' ' + requestLine.at(2) + "\r\n";
    bool hasHost = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon);
        if (isHopByHop(name))
            continue;
        if (name.trimmed().toLower() == "host")
            hasHost = true;
        upstreamHead += line + "\r\n";
    }
    // HTTP/1.0 clients may leave Host out; the target then supplies it, with the port only when
    // the target names one.
    if (!hasHost) {
        upstreamHead += "Host: " + url.host(QUrl::FullyEncoded).toUtf8();
        if (url.port() > 0)
            upstreamHead += ':' + QByteArray::number(url.port());
        upstreamHead += "\r\n";
    }
    // One request per connection keeps the relay simple and correct.
    upstreamHead += "Connection: close\r\n\r\n";
    m_forwardFirst = upstreamHead + rest;
    openUpstream(url.host(), static_cast<quint16>(url.port(80)));
    return false;
}

// Describes the connection from the current state, so the answer changes over time. While
// choosing, a named host has no destination address; after connecting, the peer address is filled
// in beside the name. A literal address goes to destination and leaves host empty.
ConnectionRequest MixedSession::request() const
{
    ConnectionRequest request;
    const QHostAddress literal(m_host);
    if (literal.isNull())
        request.host = m_host;
    else
        request.destination = literal;
    if (m_upstream && m_upstream->state() == QAbstractSocket::ConnectedState)
        request.destination = m_upstream->peerAddress();
    request.port = m_port;
    if (m_client) {
        request.source = m_client->peerAddress();
        request.sourcePort = m_client->peerPort();
    }
    switch (m_kind) {
    case Kind::Socks5:
        request.inboundType = QStringLiteral("SOCKS5");
        break;
    case Kind::HttpConnect:
        request.inboundType = QStringLiteral("HTTPS");
        break;
    default:
        request.inboundType = QStringLiteral("HTTP");
        break;
    }
    request.inboundPort = m_inboundPort;
    return request;
}

QString MixedSession::endpointText() const
{
    const QString source = m_client
        ? QStringLiteral("%1:%2").arg(m_client->peerAddress().toString()).arg(m_client->peerPort())
        : QString();
    return QStringLiteral("%1 --> %2:%3").arg(source, m_host).arg(m_port);
}

void MixedSession::openUpstream(const QString &host, quint16 port)
{
    m_headerTimer.stop();
    m_host = host;
    m_port = port;
    m_choice = m_context.choose(request());
    const QString using_
        = m_choice.chains.isEmpty() ? m_choice.route.target : m_choice.chains.join(QStringLiteral(" <- "));
    const QString rule = m_choice.route.rule.isEmpty()
        ? QString()
        : QStringLiteral(" match %1(%2)").arg(m_choice.route.rule, m_choice.route.rulePayload);
    if (m_choice.reject) {
        m_context.log(
            LogLevel::Info, QStringLiteral("[TCP] %1%2 using %3 (rejected)").arg(endpointText(), rule, using_));
        if (m_kind == Kind::Socks5)
            answerSocks(kSocksNotAllowed);
        else
            answerHttp(403, "Forbidden");
        return;
    }
    m_context.log(LogLevel::Info, QStringLiteral("[TCP] %1%2 using %3").arg(endpointText(), rule, using_));

    // Set before dialling, since the connected, error and timeout handlers all ignore events in
    // other stages.
    m_stage = Stage::Connecting;
    auto *upstream = new QTcpSocket(this);
    upstream->setReadBufferSize(kReadBufferBytes);
    m_upstream = upstream;
    connect(upstream, &QTcpSocket::connected, this, &MixedSession::upstreamConnected);
    connect(upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_stage != Stage::Connecting)
            return;
        const quint8 code = error == QAbstractSocket::ConnectionRefusedError ? kSocksConnectionRefused
            : error == QAbstractSocket::HostNotFoundError                    ? kSocksHostUnreachable
                                                                             : kSocksGeneralFailure;
        upstreamFailed(m_upstream ? m_upstream->errorString() : QStringLiteral("connection failed"), code);
    });
    m_connectTimer.start(kConnectTimeoutMs);
    // The socket goes to the requested host itself; the choice has decided about rejection and
    // otherwise shows up in the log and the tracker.
    upstream->connectToHost(host, port);
}

void MixedSession::upstreamFailed(const QString &reason, int socksCode)
{
    // Timeout and socket error can both report the same attempt; the first answers and moves to
    // Closing, the second stops here.
    if (m_stage != Stage::Connecting)
        return;
    m_connectTimer.stop();
    m_context.log(LogLevel::Warning,
        QStringLiteral("[TCP] dial %1 %2 error: %3").arg(m_choice.route.target, endpointText(), reason));
    if (m_upstream)
        m_upstream->abort();
    if (m_kind == Kind::Socks5)
        answerSocks(static_cast<quint8>(socksCode));
    else
        answerHttp(502, "Bad Gateway");
}

void MixedSession::upstreamConnected()
{
    if (m_stage != Stage::Connecting || !m_upstream || !m_client)
        return;
    m_connectTimer.stop();
    m_stage = Stage::Relaying;

    TrackedConnection tracked;
    // Taken after the connection stands, so destinationIP holds the address really reached, also
    // for a named host.
    const ConnectionRequest req = request();
    tracked.metadata = Json {
        { "network", "tcp" },
        { "type", req.inboundType.toStdString() },
        { "sourceIP", req.source.toString().toStdString() },
        { "destinationIP", req.destination.toString().toStdString() },
        { "sourcePort", QString::number(req.sourcePort).toStdString() },
        { "destinationPort", QString::number(req.port).toStdString() },
        { "inboundIP", m_client->localAddress().toString().toStdString() },
        { "inboundPort", QString::number(m_inboundPort).toStdString() },
        { "inboundName", "DEFAULT-MIXED" },
        { "host", req.host.toStdString() },
        { "dnsMode", "normal" },
        { "uid", 0 },
        { "process", "" },
        { "processPath", "" },
        { "specialProxy", "" },
        { "specialRules", "" },
        { "remoteDestination", m_upstream->peerAddress().toString().toStdString() },
        { "dscp", 0 },
        { "sourceGeoIP", Json::array() },
        { "destinationGeoIP", Json::array() },
        { "sourceIPASN", "" },
        { "destinationIPASN", "" },
    };
    tracked.chains = m_choice.chains;
    tracked.rule = m_choice.route.rule;
    tracked.rulePayload = m_choice.route.rulePayload;
    tracked.proxied = !m_choice.chains.isEmpty() && m_choice.chains.first() != QStringLiteral("DIRECT");
    // The tracker may keep the closer longer than the session lives, hence the guarded pointer.
    tracked.closer = [session = QPointer<MixedSession>(this)] {
        if (session)
            session->abort();
    };
    m_trackId = m_context.tracker().open(std::move(tracked));

    connect(m_upstream, &QTcpSocket::readyRead, this, &MixedSession::relayToClient);
    // What the destination took makes room for more of the client's bytes.
    connect(m_upstream, &QTcpSocket::bytesWritten, this, &MixedSession::relayToUpstream);
    connect(m_upstream, &QTcpSocket::disconnected, this, &MixedSession::sideClosed);
    m_idleTimer.start();

    // The client's protocol gets its reply before any byte of the destination. Plain HTTP gets
    // none, as the destination's own response serves.
    if (m_kind == Kind::Socks5) {
        QByteArray reply("\x05\x00\x00\x01", 4);
        bool isV4 = false;
        // The bound address is reported as IPv4; when the local one is not, four zero bytes are
        // sent. Port 8080 goes out as 1F 90.
        const quint32 v4 = m_upstream->localAddress().toIPv4Address(&isV4);
        QByteArray address(4, '\0');
        if (isV4)
            qToBigEndian<quint32>(v4, address.data());
        QByteArray port(2, '\0');
        qToBigEndian<quint16>(m_upstream->localPort(), port.data());
        m_client->write(reply + address + port);
    } else if (m_kind == Kind::HttpConnect) {
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
    }
    // Written ahead of the relay to keep the client's order. For plain HTTP the tracked size is
    // that of the rewritten head plus the body bytes that came with it.
    if (!m_forwardFirst.isEmpty()) {
        m_context.tracker().addUpload(m_trackId, static_cast<quint64>(m_forwardFirst.size()));
        m_upstream->write(m_forwardFirst);
        m_forwardFirst.clear();
    }
    // Bytes held back while dialling may bring no new readyRead, so they are fetched here.
    if (m_client->bytesAvailable() > 0)
        relayToUpstream();
    if (m_upstream && m_upstream->bytesAvailable() > 0)
        relayToClient();
}

void MixedSession::relayToUpstream()
{
    if (m_stage == Stage::Relaying)
        relay(m_client, m_upstream, true, false);
}

void MixedSession::relayToClient()
{
    if (m_stage == Stage::Relaying)
        relay(m_upstream, m_client, false, false);
}

// Moves one batch in the given direction. With everything set, the unsent limit is ignored, for
// the last transfer before closing.
void MixedSession::relay(QTcpSocket *from, QTcpSocket *to, bool upload, bool everything)
{
    if (!from || !to)
        return;
    // Only as much as the receiving side can take soon: the rest waits in
    // the sending socket, whose full buffer stops it reading, so a side that
    // does not read slows the other down instead of growing the core.
    const qint64 room = everything ? from->bytesAvailable() : kMaxUnsentBytes - to->bytesToWrite();
    // The flag makes a stall appear in the log once, until bytes move again in that direction.
    bool &waiting = upload ? m_uploadWaiting : m_downloadWaiting;
    if (room <= 0) {
        if (!waiting && from->bytesAvailable() > 0) {
            waiting = true;
            m_context.log(LogLevel::Debug,
                QStringLiteral("[TCP] %1 waits: the %2 is not reading")
                    .arg(endpointText(), upload ? QStringLiteral("destination") : QStringLiteral("client")));
        }
        // No retry is scheduled: bytesWritten of the receiving socket calls the relay again once
        // room appears.
        return;
    }
    // With 1,000,000 bytes unsent, 48,576 of the 1,048,576 are free, and at most that much is
    // read.
    const QByteArray bytes = from->read(std::min(room, from->bytesAvailable()));
    if (bytes.isEmpty())
        return;
    waiting = false;
    if (upload)
        m_context.tracker().addUpload(m_trackId, static_cast<quint64>(bytes.size()));
    else
        m_context.tracker().addDownload(m_trackId, static_cast<quint64>(bytes.size()));
    to->write(bytes);
    if (m_idleTimer.isActive())
        m_idleTimer.start();
}

// Called when either socket disconnects, so usually twice: the first call drains and closes the
// other side, the second finds both unconnected and finishes.
void MixedSession::sideClosed()
{
    if (m_finished)
        return;
    if (m_stage == Stage::Relaying) {
        // Hand over what is still buffered, then close the other side once
        // its pending bytes are written.
        relay(m_upstream, m_client, false, true);
        relay(m_client, m_upstream, true, true);
        // Set before disconnecting, since a socket with nothing left to write may disconnect at
        // once and re-enter this method.
        m_stage = Stage::Closing;
        m_idleTimer.stop();
        if (m_client && m_client->state() == QAbstractSocket::ConnectedState)
            m_client->disconnectFromHost();
        if (m_upstream && m_upstream->state() == QAbstractSocket::ConnectedState)
            m_upstream->disconnectFromHost();
    }
    if (m_stage == Stage::Closing) {
        const bool clientDone = !m_client || m_client->state() == QAbstractSocket::UnconnectedState;
        const bool upstreamDone = !m_upstream || m_upstream->state() == QAbstractSocket::UnconnectedState;
        if (clientDone && upstreamDone)
            finish();
        return;
    }
    // The client gave up before a destination was reached.
    abort();
}

void MixedSession::answerHttp(int status, const QByteArray &reason)
{
    if (!m_client)
        return;
    m_client->write(
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    closeAfterWrite();
}

void MixedSession::answerSocks(quint8 code)
{
    if (!m_client)
        return;
    // Version, code, a zero byte, address type 0x01, then a zero IPv4 address and port: ten bytes
    // in all.
    m_client->write(QByteArray("\x05", 1) + char(code) + QByteArray("\x00\x01\x00\x00\x00\x00\x00\x00", 8));
    closeAfterWrite();
}

void MixedSession::closeAfterWrite()
{
    m_stage = Stage::Closing;
    if (m_upstream)
        m_upstream->abort();
    if (!m_client) {
        finish();
        return;
    }
    // Unlike abort, this lets pending bytes go out first. If they need time, sideClosed finishes
    // later on the disconnected signal; the check below covers an immediate disconnect.
    m_client->disconnectFromHost();
    if (m_client->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void MixedSession::finish()
{
    if (m_finished)
        return;
    // Set before the tracker call and the signal, so that re-entry through either does nothing.
    m_finished = true;
    m_stage = Stage::Closing;
    m_connectTimer.stop();
    m_headerTimer.stop();
    m_idleTimer.stop();
    if (!m_trackId.isEmpty()) {
        m_context.tracker().finish(m_trackId);
        m_trackId.clear();
    }
    Q_EMIT finished();
    // Deferred because finish often runs inside a slot of a socket this session owns, and callers
    // may go on using members after it.
    deleteLater();
}
