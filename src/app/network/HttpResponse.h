#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

/// A finished HTTP exchange: status, every response header as received and
/// the body bytes.
struct HttpResponse
{
    QUrl url;
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;

    /// Value of the first header with this name (case-insensitive), or none.
    std::optional<QString> header(QByteArrayView name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return QString::fromUtf8(value);
        }
        return std::nullopt;
    }

    bool operator==(const HttpResponse &) const = default;
};
