/*
 * Maps Qt network errors onto HttpErrorKind and turns an HttpError into text. HttpClient looks at
 * a reply's status as well and asks httpErrorKindOf only when the status does not settle the
 * outcome. Nothing here keeps state.
 */
#include "network/HttpError.h"

using namespace Qt::StringLiterals;

QString HttpError::typeName() const
{
    switch (kind) {
    case HttpErrorKind::Transport:
        return u"TransportError"_s;
    case HttpErrorKind::Status:
        return u"StatusError"_s;
    case HttpErrorKind::ConnectTimeout:
        return u"ConnectTimeout"_s;
    case HttpErrorKind::SendTimeout:
        return u"SendTimeout"_s;
    case HttpErrorKind::ReceiveTimeout:
        return u"ReceiveTimeout"_s;
    case HttpErrorKind::Connection:
        return u"ConnectionError"_s;
    case HttpErrorKind::Certificate:
        return u"CertificateError"_s;
    case HttpErrorKind::Cancelled:
        return u"Cancelled"_s;
    case HttpErrorKind::TooLarge:
        return u"TooLargeError"_s;
    case HttpErrorKind::Message:
        return u"Message"_s;
    }
    // Reached only when kind holds a number outside the enumerators; without a default case,
    // compilers can warn about a new kind that has no name.
    return u"TransportError"_s;
}

QString HttpError::toString() const
{
    if (kind == HttpErrorKind::Message)
        return message;
    // Kind Status with the message "status 404" gives "StatusError: status 404"; an empty message
    // leaves the bare type name without a colon.
    return message.isEmpty() ? typeName() : typeName() % u": "_s % message;
}

HttpError HttpError::ofStatus(int statusCode)
{
    return { HttpErrorKind::Status, statusCode, u"status %1"_s.arg(statusCode) };
}

bool isHttpSuccess(int status)
{
    return status >= 200 && status <= 299;
}

HttpErrorKind httpErrorKindOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return HttpErrorKind::Connection;
    case QNetworkReply::ProxyTimeoutError:
        return HttpErrorKind::ConnectTimeout;
    case QNetworkReply::TimeoutError:
        return HttpErrorKind::ReceiveTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpErrorKind::Certificate;
    // QNetworkReply::abort() ends in this error too, so HttpClient checks its own abort reason
    // first; otherwise its time-outs would come out as Cancelled.
    case QNetworkReply::OperationCanceledError:
        return HttpErrorKind::Cancelled;
    // Content errors such as ContentNotFoundError land here, and so does NoError, so the answer
    // means something only for a reply that failed.
    default:
        return HttpErrorKind::Transport;
    }
}
