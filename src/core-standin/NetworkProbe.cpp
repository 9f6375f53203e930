/*
 * Times a TCP connect and downloads a document over HTTP, both as coroutines that suspend on Qt
 * signals, so the event loop keeps running while they wait. The two share no state: each takes its
 * limits as arguments and disposes of its own socket or reply. Failures come back as values, -1
 * from the first and an error text from the second. The network manager handed to the download
 * must outlive it.
 */
#include "NetworkProbe.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>

#include <QCoroNetworkReply>
#include <QCoroSignal>

#include <memory>

namespace NetworkProbe
{
    QCoro::Task<int> tcpConnectDelay(QString host, quint16 port, std::chrono::milliseconds timeout)
    {
        if (host.isEmpty() || port == 0)
            co_return -1;
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        QElapsedTimer timer;
        timer.start();
        const QDeadlineTimer deadline(timeout);
        socket.connectToHost(host, port);
        // Wait for either outcome: connected, or back to unconnected on error.
        while (
            socket.state() != QAbstractSocket::ConnectedState && socket.state() != QAbstractSocket::UnconnectedState) {
            // Each state change uses up part of one shared deadline: with a 5000 ms timeout and
            // 1200 ms spent on the host lookup, the next wait gets 3800 ms. The floor of 1 keeps
            // the limit positive.
            const auto remaining = std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()));
            auto qCoroTask = qCoro(&socket, &QAbstractSocket::stateChanged, remaining);
            const auto changed = co_await std::move(qCoroTask);
            if (!changed || deadline.hasExpired())
                break;
        }
        const qint64 elapsed = timer.elapsed();
        const bool connected = socket.state() == QAbstractSocket::ConnectedState;
        // The state has to be read before this, because abort() puts the socket back to
        // unconnected.
        socket.abort();
        if (!connected || elapsed > timeout.count())
            co_return -1;
        // 0 means "not tested" to the client; a loopback connect is faster than 1 ms.
        co_return static_cast<int>(std::max<qint64>(1, elapsed));
    }

    QCoro::Task<tl::expected<Download, QString>> fetch(
        QNetworkAccessManager &network, QUrl url, QString userAgent, qint64 maxBytes, std::chrono::milliseconds timeout)
    {
        if (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https"))
            co_return tl::unexpected(QStringLiteral("unsupported URL scheme: %1").arg(url.scheme()));
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        // Limits the time without any bytes moving, not the length of the whole download.
        request.setTransferTimeout(static_cast<int>(timeout.count()));
        // The coroutine resumes inside the reply's own signal: delete it later.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
            network.get(request), [](QNetworkReply *r) { r->deleteLater(); });
        QPointer<QNetworkReply> guard(reply.get());
        QObject::connect(
            reply.get(), &QNetworkReply::downloadProgress, reply.get(), [guard, maxBytes](qint64 received, qint64) {
                // Stops an oversized body while it is still arriving. The abort ends the reply
                // with an error, so the caller then gets the reply's error text, not the size
                // message below.
                if (guard && received > maxBytes)
                    guard->abort();
            });
        auto pendingTask = reply.get();
        co_await std::move(pendingTask);
        if (reply->error() != QNetworkReply::NoError)
            co_return tl::unexpected(reply->errorString());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status >= 300)
            co_return tl::unexpected(QStringLiteral("HTTP status %1").arg(status));
        Download download;
        download.body = reply->readAll();
        if (download.body.size() > maxBytes)
            co_return tl::unexpected(QStringLiteral("download exceeds %1 bytes").arg(maxBytes));
        download.subscriptionUserInfo = reply->rawHeader("subscription-userinfo");
        co_return download;
    }
}
