#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <optional>

class QTcpServer;
class QTcpSocket;

/// One request as the download server saw it.
struct TestDownloadRequest
{
    QByteArray path;
    /// "Range" and "If-Range" as sent; null when absent.
    QByteArray range;
    QByteArray ifRange;
    QByteArray acceptEncoding;
};

/// How the server answers one request; the default serves the file as HTTP
/// does (Range and If-Range honoured, ETag sent).
struct TestDownloadBehaviour
{
    /// Answer 200 with the whole file even when a range was asked.
    bool ignoreRange = false;
    /// Answer 206 with a Content-Range that starts this many bytes off.
    std::optional<qint64> shiftRangeBy {};
    /// Answer 416 with "bytes */<size>".
    bool rangeNotSatisfiable = false;
    /// Close the connection after this many body bytes.
    std::optional<qint64> dropAfter {};
    /// Announce this many bytes more than are sent, then close.
    std::optional<qint64> announceExtra {};
    /// Announce and send only this many bytes, then end the answer cleanly.
    std::optional<qint64> sendOnly {};
    /// Mark the body as gzip (the bytes stay the file's).
    bool gzipLabel = false;
    /// Send the ETag header twice.
    bool duplicateEtag = false;
    /// Answer with this status and no body.
    std::optional<int> status {};
    /// Pause this long between pieces of 64 KiB.
    std::chrono::milliseconds pieceDelay { 0 };
};

/// A loopback file server for update downloads: serves `content` under any
/// path with an ETag, honouring Range and If-Range, and misbehaves as told,
/// one behaviour per request in order (then the default).
class TestDownloadServer final : public QObject
{
    Q_OBJECT

public:
    /// Listens on `address` (a loopback address), on `port` or a free one.
    explicit TestDownloadServer(QByteArray content, const QString &address = QStringLiteral("127.0.0.1"),
        quint16 port = 0, QObject *parent = nullptr);
    [[nodiscard]] bool isListening() const;
    ~TestDownloadServer() override;

    [[nodiscard]] quint16 port() const;
    /// http://<address>:<port><path>
    [[nodiscard]] QUrl url(const QString &path = QStringLiteral("/Melvora.dmg")) const;

    void setContent(QByteArray content);
    [[nodiscard]] QByteArray etag() const;
    /// Answers the next requests this way, in order.
    void queue(TestDownloadBehaviour behaviour) { m_script.push_back(behaviour); }
    /// Answers every request without a queued behaviour this way.
    void setDefault(TestDownloadBehaviour behaviour) { m_default = behaviour; }

    [[nodiscard]] const QList<TestDownloadRequest> &requests() const { return m_requests; }

Q_SIGNALS:
    void requestReceived(const TestDownloadRequest &request);

private:
    void onConnection();
    void answer(QTcpSocket *socket, const TestDownloadRequest &request);

    QTcpServer *m_server;
    QString m_address;
    QByteArray m_content;
    int m_version = 1;
    std::deque<TestDownloadBehaviour> m_script;
    TestDownloadBehaviour m_default;
    QList<TestDownloadRequest> m_requests;
};
