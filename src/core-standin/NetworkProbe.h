#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

#include <chrono>

class QNetworkAccessManager;

/// Network operations of the core, as coroutines.
namespace NetworkProbe
{
    /// Milliseconds a TCP connection to host:port took (at least 1), or -1
    /// when it failed or took longer than the timeout.
    QCoro::Task<int> tcpConnectDelay(QString host, quint16 port, std::chrono::milliseconds timeout);

    struct Download
    {
        QByteArray body;
        QByteArray subscriptionUserInfo;
    };

    /// GETs an http(s) URL directly (never through a proxy), at most maxBytes.
    QCoro::Task<tl::expected<Download, QString>> fetch(QNetworkAccessManager &network, QUrl url, QString userAgent,
        qint64 maxBytes, std::chrono::milliseconds timeout);
}
