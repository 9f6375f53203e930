/*
 * Serves one in-memory byte array over HTTP. Each connection gathers bytes until a request head is
 * complete, records it, announces it and passes it to answer(), which takes the next queued
 * behaviour or the default and writes the response head. The body then goes out through a Sender
 * that pump() advances as the socket drains or a piece delay ends. A Sender keeps its own body, so
 * setContent() during a transfer changes later answers only.
 */
#include "TestDownloadServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace
{
    constexpr qint64 pieceSize = 64 * 1024;

    /// Writes [from, to) of the body in pieces as the socket drains, then
    /// closes when asked.
    struct Sender
    {
        QPointer<QTcpSocket> socket;
        QByteArray body;
        qint64 position = 0;
        qint64 end = 0;
        bool closeAtEnd = false;
        std::chrono::milliseconds pieceDelay { 0 };
        bool waiting = false;
        bool closing = false;
    };

    // The position in the sender is the only record of progress, so a repeated call resumes where
    // the last one stopped.
    void pump(const std::shared_ptr<Sender> &sender)
    {
        QTcpSocket *socket = sender->socket;
        if (!socket || sender->waiting)
            return;
        // Stops adding pieces once 256 KiB are queued; the socket's bytesWritten signal brings the
        // next call.
        while (sender->position < sender->end && socket->bytesToWrite() < 4 * pieceSize) {
            // The last piece is shorter: 100000 bytes go out as 65536 and then 34464.
            const qint64 size = std::min(pieceSize, sender->end - sender->position);
            socket->write(sender->body.constData() + sender->position, size);
            sender->position += size;
            if (sender->pieceDelay.count() > 0 && sender->position < sender->end) {
                // Bytes drain during the pause too and call pump() again; the flag makes those
                // calls return, or the next piece would go out early.
                sender->waiting = true;
                QTimer::singleShot(sender->pieceDelay, socket, [sender] {
                    sender->waiting = false;
                    pump(sender);
                });
                return;
            }
        }
        // Further bytesWritten signals can arrive after the end is reached, so the closing flag
        // keeps the timer from being started twice.
        if (sender->position >= sender->end && sender->closeAtEnd && !sender->closing) {
            // A pause before closing, so the client has every byte sent
            // before it sees the connection break.
            sender->closing = true;
            socket->flush();
            QTimer::singleShot(std::chrono::milliseconds(150), socket, [socket] { socket->disconnectFromHost(); });
        }
    }
}

TestDownloadServer::TestDownloadServer(QByteArray content, const QString &address, quint16 port, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_address(address)
    , m_content(std::move(content))
{
    // Port 0 lets the system pick a free port, which port() then reports. A failed listen shows
    // through isListening().
    m_server->listen(QHostAddress(address), port);
    connect(m_server, &QTcpServer::newConnection, this, &TestDownloadServer::onConnection);
}

TestDownloadServer::~TestDownloadServer() = default;

bool TestDownloadServer::isListening() const
{
    return m_server->isListening();
}

quint16 TestDownloadServer::port() const
{
    return m_server->serverPort();
}

QUrl TestDownloadServer::url(const QString &path) const
{
    return QUrl(u"http://%1:%2%3"_s.arg(m_address).arg(port()).arg(path));
}

void TestDownloadServer::setContent(QByteArray content)
{
    m_content = std::move(content);
    // A new version changes the ETag even when the size stays the same, so a resume with the old
    // tag gets the whole file.
    ++m_version;
}

QByteArray TestDownloadServer::etag() const
{
    // For example, the first content with 1000 bytes has the tag "v1-1000", quotes included.
    return "\"v" + QByteArray::number(m_version) + "-" + QByteArray::number(m_content.size()) + "\"";
}

void TestDownloadServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A head can arrive in several parts, so the buffer is shared by the successive readyRead
        // calls of this socket.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // Splitting at the line feed leaves a carriage return at the end of each line, which
            // trimmed() removes below.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->remove(0, end + 4);
            TestDownloadRequest request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon < 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "range")
                    request.range = value;
                else if (name == "if-range")
                    request.ifRange = value;
                else if (name == "accept-encoding")
                    request.acceptEncoding = value;
            }
            // The request is logged and announced before the behaviour is chosen, so a directly
            // connected slot finds it in requests() and can still queue the behaviour for it.
            m_requests.append(request);
            Q_EMIT requestReceived(request);
            answer(socket, request);
        });
    }
}

void TestDownloadServer::answer(QTcpSocket *socket, const TestDownloadRequest &request)
{
    TestDownloadBehaviour behaviour = m_default;
    if (!m_script.empty()) {
        behaviour = m_script.front();
        m_script.pop_front();
    }
    const qint64 size = m_content.size();
    QByteArray head;
    auto header = [&head](const QByteArray &name, const QByteArray &value) { head += name + ": " + value + "\r\n"; };
    // A scripted status goes before the other settings: range, ETag and body are not looked at.
    if (behaviour.status) {
        head = "HTTP/1.1 " + QByteArray::number(*behaviour.status) + " Scripted\r\n";
        header("Content-Length", "0");
        header("Connection", "close");
        socket->write(head + "\r\n");
        socket->flush();
        socket->disconnectFromHost();
        return;
    }

    std::optional<qint64> from;
    // Only the open form counts: "bytes=500-" gives 500, as 7 is the length of the prefix and the
    // dash. "bytes=0-99" is ignored and gets the whole file.
    if (!request.range.isNull() && request.range.startsWith("bytes=") && request.range.endsWith('-')) {
        bool ok = false;
        const qint64 start = request.range.mid(6, request.range.size() - 7).toLongLong(&ok);
        if (ok)
            from = start;
    }
    // If-Range with another validator: the whole file again.
    if (from && !request.ifRange.isNull() && request.ifRange != etag())
        from.reset();
    if (behaviour.ignoreRange)
        from.reset();

    auto sender = std::make_shared<Sender>();
    sender->socket = socket;
    sender->body = m_content;
    sender->pieceDelay = behaviour.pieceDelay;
    // An offset equal to the size is already past the last byte: "bytes=1000-" on 1000 bytes gives
    // 416.
    if (behaviour.rangeNotSatisfiable || (from && *from >= size && size > 0)) {
        head = "HTTP/1.1 416 Range Not Satisfiable\r\n";
        header("Content-Range", "bytes */" + QByteArray::number(size));
        header("Content-Length", "0");
        header("ETag", etag());
        socket->write(head + "\r\n");
        return;
    }
    qint64 start = 0;
    if (from) {
        start = *from;
        // The shift changes the announced start alone. With start 500 and a shift of 10 the header
        // says 510, while the body begins at 500.
        const qint64 shown = start + behaviour.shiftRangeBy.value_or(0);
        head = "HTTP/1.1 206 Partial Content\r\n";
        header("Content-Range",
            "bytes " + QByteArray::number(shown) + "-" + QByteArray::number(size - 1) + "/" + QByteArray::number(size));
    } else {
        head = "HTTP/1.1 200 OK\r\n";
    }
    // With 1000 bytes and start 400, 600 are sent. A sendOnly of 100 lowers both the body and
    // Content-Length to 100; an announceExtra of 50 would then announce 150.
    const qint64 sent = behaviour.sendOnly ? std::min(*behaviour.sendOnly, size - start) : size - start;
    header("Content-Length", QByteArray::number(sent + behaviour.announceExtra.value_or(0)));
    header("ETag", etag());
    if (behaviour.duplicateEtag)
        header("ETag", "\"other\"");
    if (behaviour.gzipLabel)
        header("Content-Encoding", "gzip");
    header("Accept-Ranges", "bytes");
    socket->write(head + "\r\n");
    sender->position = start;
    sender->end = start + sent;
    // The client still waits for the extra bytes, so only closing the connection ends the answer.
    if (behaviour.announceExtra)
        sender->closeAtEnd = true;
    // Content-Length is already written and stays at the full value: from 400 of 1000 bytes with a
    // dropAfter of 100, 600 are announced and sending stops at 500.
    if (behaviour.dropAfter) {
        sender->end = std::min(size, start + *behaviour.dropAfter);
        sender->closeAtEnd = true;
    }
    // The connected lambda keeps the sender alive until the socket is destroyed.
    connect(socket, &QTcpSocket::bytesWritten, socket, [sender] { pump(sender); });
    pump(sender);
}
