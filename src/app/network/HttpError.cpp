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
    return u"TransportError"_s;
}

QString HttpError::toString() const
{
    if (kind == HttpErrorKind::Message)
        return message;
    return message.isEmpty() ? typeName() : typeName() % u": "_s % message;
}
