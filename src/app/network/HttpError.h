#pragma once

#include <QNetworkReply>
#include <QString>

/// Why an HTTP request failed.
enum class HttpErrorKind
{
    /// A transport failure without a more specific kind.
    Transport,
    /// The server answered with a status outside 200 to 299.
    Status,
    ConnectTimeout,
    /// An upload stalled.
    SendTimeout,
    ReceiveTimeout,
    /// The connection (or the proxy's) could not be made.
    Connection,
    Certificate,
    Cancelled,
    /// The answer was larger than the request allows.
    TooLarge,
    /// Not an HTTP failure: a plain message for the user.
    Message,
};

/// The failure of one request, or a translated failure text.
struct HttpError
{
    HttpErrorKind kind = HttpErrorKind::Transport;
    /// Status code for kind Status, otherwise 0.
    int statusCode = 0;
    /// Description; for kind Message the text to show.
    QString message;

    /// The error type's name as it appears in route failure lists.
    QString typeName() const;
    /// Text form for log lines: type name and message.
    QString toString() const;

    static HttpError plain(const QString &message) { return { HttpErrorKind::Message, 0, message }; }
    /// An answer with an unwanted status, described as "status N".
    static HttpError ofStatus(int statusCode);

    bool operator==(const HttpError &) const = default;
};

/// Whether an HTTP status is a success: 200 to 299.
[[nodiscard]] bool isHttpSuccess(int status);

/// The kind of a failed reply's network error.
[[nodiscard]] HttpErrorKind httpErrorKindOf(QNetworkReply::NetworkError error);
