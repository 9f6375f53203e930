/*
 * Creates a short-lived CA and server certificate with the openssl command and runs a loopback
 * gateway that ends TLS with them. A connection is accepted, its host is read from a CONNECT or
 * from the TLS greeting, and the host's mode decides whether it is dropped, left hanging or
 * forwarded. Forwarding does the handshake and then pipes the decrypted bytes to a plain HTTP
 * backend on loopback. The tunnel helpers keep no state of their own: the caller passes in the
 * socket list and the receiver object, and that receiver must be the same one from accepting to
 * piping.
 */
#include "FakePanelGateway.h"

#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include "melvora/MelvoraOwnHosts.h"

using namespace Qt::StringLiterals;

// Each step that fails leaves its reason in m_error and returns early; m_valid is set at the end,
// once the CA, the certificate and the key have loaded.
TestCertificates::TestCertificates(const QStringList &extraNames)
{
    if (!m_dir.isValid()) {
        m_error = u"no temporary folder"_s;
        return;
    }
    const QString dir = m_dir.path() + u'/';
    QStringList names;
    // A wildcard name doesn't cover the bare domain, so each domain is listed both ways. Extra
    // names are added exactly as given.
    for (const QString &domain : MelvoraDomains::all())
        names << u"DNS:"_s + domain << u"DNS:*."_s + domain;
    for (const QString &name : extraNames)
        names << u"DNS:"_s + name;
    QFile ext(dir + u"server.ext"_s);
    if (!ext.open(QIODevice::WriteOnly)) {
        m_error = u"cannot write the extension file"_s;
        return;
    }
    ext.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
              "extendedKeyUsage=serverAuth\nsubjectAltName="
        + names.join(u',').toUtf8() + "\n");
    // Closing writes the buffered text out before openssl reads the file.
    ext.close();
    // The order is fixed: the CA, then the server key and its request, then the signing that needs
    // both. The chain stops at the first failure. The keys are written without a passphrase, so
    // they load below without one.
    const bool made = run({ u"req"_s, u"-x509"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s,
                          u"-nodes"_s, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=Melvora Test CA"_s, u"-keyout"_s,
                          dir + u"ca.key"_s, u"-out"_s, dir + u"ca.pem"_s })
        && run({ u"req"_s, u"-newkey"_s, u"ec"_s, u"-pkeyopt"_s, u"ec_paramgen_curve:P-256"_s, u"-nodes"_s, u"-subj"_s,
            u"/CN=melvora.com"_s, u"-keyout"_s, dir + u"server.key"_s, u"-out"_s, dir + u"server.csr"_s })
        && run({ u"x509"_s, u"-req"_s, u"-in"_s, dir + u"server.csr"_s, u"-CA"_s, dir + u"ca.pem"_s, u"-CAkey"_s,
            dir + u"ca.key"_s, u"-CAcreateserial"_s, u"-days"_s, u"2"_s, u"-extfile"_s, dir + u"server.ext"_s,
            u"-out"_s, dir + u"server.pem"_s });
    if (!made)
        return;
    // An unreadable file gives empty bytes and so a null certificate or key, which the m_valid
    // check catches.
    const auto load = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    m_ca = QSslCertificate(load(dir + u"ca.pem"_s));
    m_server = QSslCertificate(load(dir + u"server.pem"_s));
    m_key = QSslKey(load(dir + u"server.key"_s), QSsl::Ec);
    m_valid = !m_ca.isNull() && !m_server.isNull() && !m_key.isNull();
    if (!m_valid)
        m_error = u"openssl output did not load"_s;
}

// Waits up to 30 seconds. A program that can't start, a crash and a non-zero exit code all count
// as failure, with openssl's error output kept in m_error.
bool TestCertificates::run(const QStringList &arguments)
{
    QProcess openssl;
    openssl.start(u"openssl"_s, arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        m_error = u"openssl "_s + arguments.first() + u": "_s + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    return true;
}

FakePanelGateway::FakePanelGateway(const TestCertificates &certificates, quint16 backendPort, QObject *parent)
    : QTcpServer(parent)
    , m_certificates(certificates)
    , m_backendPort(backendPort)
{
    listen(QHostAddress::LocalHost);
}

FakePanelGateway::~FakePanelGateway()
{
    for (QSslSocket *socket : std::as_const(m_held))
        socket->abort();
}

QString FakePanelGateway::proxyChoice() const
{
    // The same "PROXY host:port" form the client's proxy callback returns.
    return u"PROXY 127.0.0.1:%1"_s.arg(serverPort());
}

// Wraps the descriptor in a socket owned by the server and tracks it in `held` until it is
// destroyed. The list is captured by reference, so it has to belong to something that lives as
// long as the server.
void TestTunnels::accept(
    QTcpServer *server, qintptr descriptor, QList<QSslSocket *> &held, std::function<void(QSslSocket *)> readHead)
{
    auto *socket = new QSslSocket(server);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    held.append(socket);
    // The server is the receiver here so that pipeToLoopback can later remove this handler by
    // naming the same object.
    QObject::connect(socket, &QSslSocket::readyRead, server, [socket, readHead] { readHead(socket); });
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QObject::destroyed, server, [&held, socket] { held.removeAll(socket); });
}

// Answers the CONNECT in the clear, then starts the server side of TLS. The 200 must be written
// first, because the client waits for it before sending its handshake. A client that came without
// a CONNECT has already begun TLS and must not get that line.
void TestTunnels::startTls(QObject *context, QSslSocket *socket, const TestCertificates &certificates,
    std::function<void()> encrypted, bool answerConnect)
{
    if (answerConnect)
        socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(certificates.serverCertificate());
    tls.setPrivateKey(certificates.serverKey());
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(tls);
    // Connected before the handshake starts, so the signal can't be missed.
    QObject::connect(socket, &QSslSocket::encrypted, context, std::move(encrypted));
    socket->startServerEncryption();
}

// Copies bytes both ways between the decrypted socket and a new loopback connection. The backend
// socket is a child of the client's socket and goes with it, and closing either side closes the
// other.
void TestTunnels::pipeToLoopback(QObject *context, QSslSocket *socket, quint16 port)
{
    QObject::disconnect(socket, &QSslSocket::readyRead, context, nullptr);
    auto *backend = new QTcpSocket(socket);
    QObject::connect(backend, &QTcpSocket::connected, socket, [socket, backend] { backend->write(socket->readAll()); });
    // Bytes that arrive before the backend is connected stay in the socket; the connected handler
    // above sends them in one go.
    QObject::connect(socket, &QSslSocket::readyRead, backend, [socket, backend] {
        if (backend->state() == QAbstractSocket::ConnectedState)
            backend->write(socket->readAll());
    });
    QObject::connect(backend, &QTcpSocket::readyRead, socket, [socket, backend] { socket->write(backend->readAll()); });
    QObject::connect(backend, &QTcpSocket::disconnected, socket, [socket] { socket->disconnectFromHost(); });
    QObject::connect(socket, &QSslSocket::disconnected, backend, [backend] { backend->disconnectFromHost(); });
    backend->connectToHost(QHostAddress::LocalHost, port);
}

void FakePanelGateway::incomingConnection(qintptr descriptor)
{
    TestTunnels::accept(this, descriptor, m_held, [this](QSslSocket *socket) { readConnect(socket); });
}

// Returns nothing while the record is incomplete, so the caller can wait for more bytes. An empty
// string means the record is complete but no host name was found in it.
std::optional<QString> TestTunnels::clientHelloServerName(const QByteArray &bytes)
{
    // Record header, handshake header, version and random, then the
    // variable parts up to the extensions.
    const auto at = [&bytes](qsizetype i) { return static_cast<quint8>(bytes.at(i)); };
    const auto u16 = [&at](qsizetype i) { return (at(i) << 8) | at(i + 1); };
    if (bytes.size() < 5)
        return std::nullopt;
    // Bytes 3 and 4 hold the record's length: 02 00 is 512, so the record ends at 517. From here
    // on no read goes past `end`.
    const qsizetype end = 5 + u16(3);
    if (bytes.size() < end)
        return std::nullopt;
    // Position 43, the length byte of the session id. Each step below adds a field's length bytes
    // and its content: a 32-byte session id moves the position to 76.
    qsizetype i = 5 + 4 + 2 + 32;
    if (i >= end)
        return QString();
    i += 1 + at(i);
    if (i + 2 > end)
        return QString();
    i += 2 + u16(i);
    if (i + 1 > end)
        return QString();
    i += 1 + at(i);
    if (i + 2 > end)
        return QString();
    // Takes the smaller of the two ends, so an extensions length that is too large can't lead past
    // the record.
    const qsizetype extensionsEnd = std::min(end, i + 2 + u16(i));
    i += 2;
    while (i + 4 <= extensionsEnd) {
        const int type = u16(i);
        const int length = u16(i + 2);
        i += 4;
        // server_name: list length, name type 0 (host name), name length, name.
        if (type == 0 && i + 5 <= extensionsEnd && at(i + 2) == 0) {
            const int nameLength = u16(i + 3);
            if (i + 5 + nameLength <= extensionsEnd)
                return QString::fromLatin1(bytes.mid(i + 5, nameLength)).toLower();
        }
        // Goes to the next extension, also when a server_name entry had a form that isn't read
        // here.
        i += length;
    }
    return QString();
}

// Called on each readyRead until the host is known. The "tunnel" mark set below then stops it from
// reading TLS bytes as a new request.
void FakePanelGateway::readConnect(QSslSocket *socket)
{
    if (socket->isEncrypted() || socket->property("tunnel").toBool())
        return;
    // Peeked, not read: for a direct client these bytes are the greeting that the handshake in
    // startTls still has to consume.
    const QByteArray buffered = socket->peek(16384);
    // A TLS handshake record: the client came here straight, not through a CONNECT.
    const bool direct = !buffered.isEmpty() && static_cast<quint8>(buffered.front()) == 0x16;
    QString host;
    if (direct) {
        const std::optional<QString> named = TestTunnels::clientHelloServerName(buffered);
        if (!named)
            return;
        host = *named;
    } else {
        if (!buffered.contains("\r\n\r\n"))
            return;
        // Removes the CONNECT head from the socket so the handshake starts on clean TLS bytes;
        // `buffered` still holds a copy for the parsing below.
        socket->read(buffered.indexOf("\r\n\r\n") + 4);
        const QList<QByteArray> words = buffered.left(buffered.indexOf("\r\n")).split(' ');
        const QString authority = words.size() >= 2 ? QString::fromLatin1(words.at(1)) : QString();
        host = authority.section(u':', 0, 0).toLower();
    }
    // Recorded before the mode is applied, so refused and blackholed hosts appear in the list as
    // well.
    m_hosts.append(host);
    socket->setProperty("tunnel", true);
    switch (m_modes.value(host, Mode::forward)) {
    case Mode::blackhole:
        // The socket stays open without a reply, so the client sees a connection that hangs
        // instead of one that fails.
        return;
    case Mode::refuse:
        socket->abort();
        return;
    case Mode::forward:
        break;
    }
    TestTunnels::startTls(
        this, socket, m_certificates, [this, socket] { TestTunnels::pipeToLoopback(this, socket, m_backendPort); },
        !direct);
}

// The client has to trust the test CA, or it would reject the certificate the gateway presents.
FakePanel::FakePanel(const QStringList &bases)
{
    client.addCaCertificates({ certificates.ca() });
    rig.hosts.setBuiltInBasesForTest(bases);
}

// Puts the API prefix in front, so "/user/info" is served at "/api/v1/user/info".
void FakePanel::answer(const QString &path, int status, const QByteArray &json)
{
    panel.route(
        u"/api/v1"_s + path, TestHttpResponse::withStatus(status, json).withHeader("Content-Type", "application/json"));
}
