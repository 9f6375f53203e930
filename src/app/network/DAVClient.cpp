#include "network/DAVClient.h"

#include "network/HttpRedirects.h"
#include "network/ProxyChoice.h"
#include "network/TorvaneHttpOverrides.h"

#include <QAuthenticator>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QString DAVClient::folder = u"/美沃 melvora"_s;

namespace
{
    // Set on a reply once the account has been offered for it: a second
    // challenge means the server refused it, and offering it again would loop.
    constexpr char credentialsOffered[] = "melvoraDavCredentialsOffered";

    HttpError fileError(const QString &what, const QFileDevice &file)
    {
        return HttpError { HttpErrorKind::Message, 0, what + u": "_s + file.errorString() };
    }
}

struct DAVClient::Exchange
{
    std::optional<HttpError> abortReason;
    /// The limit of the current phase: connect, send or receive.
    std::unique_ptr<ClockTimer> timer;
    std::unique_ptr<ClockTimer> deadline;
    bool writeFailed = false;
    /// An answer past its cap, seen at once: the reply may finish before a
    /// queued abort runs.
    std::optional<HttpError> overflow;
    /// Body bytes of the final answer so far.
    qint64 received = 0;
};

DAVClient::DAVClient(DAVProps props, AppPath &paths)
    : DAVClient(std::move(props), paths, Options {})
{
}

DAVClient::DAVClient(DAVProps props, AppPath &paths, Options options)
    : m_props(std::move(props))
    , m_base(m_props.uri.trimmed())
    , m_paths(paths)
    , m_options(std::move(options))
    , m_manager(std::make_unique<QNetworkAccessManager>())
{
    if (!m_options.clock)
        m_options.clock = &Clock::system();
    HttpClient::FindProxy findProxy = m_options.findProxy;
    if (!findProxy)
        findProxy = &TorvaneHttpOverrides::findProxy;
    m_manager->setProxyFactory(new ProxyChoiceFactory(std::move(findProxy)));
    // Credentials are given per challenge and live only in this manager's
    // memory; nothing is written anywhere.
    QObject::connect(m_manager.get(), &QNetworkAccessManager::authenticationRequired, m_manager.get(),
        [user = m_props.user, password = m_props.password](QNetworkReply *reply, QAuthenticator *authenticator) {
            if (user.isEmpty() || reply->property(credentialsOffered).toBool())
                return;
            reply->setProperty(credentialsOffered, true);
            // Qt hashes and encodes credentials as Latin-1; servers expect
            // UTF-8 (RFC 7617 and 7616). Handing over the UTF-8 bytes as
            // Latin-1 characters puts exactly those bytes on the wire.
            authenticator->setUser(QString::fromLatin1(user.toUtf8()));
            authenticator->setPassword(QString::fromLatin1(password.toUtf8()));
        });
}

DAVClient::~DAVClient()
{
    const auto replies = m_manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies) {
        if (!reply->isFinished())
            reply->abort();
    }
}

QCoro::Task<DAVProps> DAVClient::withStoredPassword(DAVProps props, DavPasswordStore &store)
{
    if (!props.password.isEmpty())
        co_return props;
    // With an empty password load() only reads the store.
    auto load = store.load(props);
    DAVProps loaded = co_await std::move(load);
    co_return loaded;
}

QString DAVClient::backupFile() const
{
    return folder + u'/' + m_props.fileName;
}

QUrl DAVClient::urlFor(const QString &path) const
{
    QUrl url = m_base;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

QCoro::Task<tl::expected<int, HttpError>> DAVClient::send(
    QByteArray verb, QUrl url, QIODevice *upload, QSaveFile *download)
{
    if (!url.isValid() || url.host().isEmpty() || !url.scheme().startsWith("http"_L1))
        co_return tl::unexpected(HttpError { HttpErrorKind::Message, 0, u"invalid WebDAV address"_s });

    QNetworkRequest request(url);
    request.setRawHeader("accept-charset", "utf-8");
    request.setRawHeader("Content-Type", "text/xml");
    if (upload)
        request.setHeader(QNetworkRequest::ContentLengthHeader, upload->size());
    askBeforeRedirects(request);
    QNetworkReply *reply = m_manager->sendCustomRequest(request, verb, upload);

    auto exchange = std::make_shared<Exchange>();
    Clock &clock = *m_options.clock;
    // Queued, so that a timer callback has returned before the reply
    // finishes and this coroutine resumes.
    auto abortWith = [reply, exchange](HttpError error) {
        QMetaObject::invokeMethod(
            reply,
            [reply, exchange, error] {
                if (exchange->abortReason || reply->isFinished())
                    return;
                exchange->abortReason = error;
                reply->abort();
            },
            Qt::QueuedConnection);
    };
    auto arm = [exchange, &clock, abortWith](std::chrono::milliseconds limit, HttpErrorKind kind) {
        exchange->timer.reset();
        if (limit.count() > 0) {
            exchange->timer = clock.singleShot(limit, [abortWith, kind, limit] {
                abortWith(HttpError { kind, 0, u"timeout after %1 ms"_s.arg(limit.count()) });
            });
        }
    };
    const auto limits = m_options;
    arm(limits.connectTimeout, HttpErrorKind::ConnectTimeout);
    // The archive may take its time; every other exchange is short.
    const std::chrono::milliseconds deadline = upload || download ? limits.transferDeadline : limits.answerDeadline;
    if (deadline.count() > 0) {
        exchange->deadline = clock.singleShot(deadline, [abortWith, deadline] {
            abortWith(HttpError {
                HttpErrorKind::ReceiveTimeout, 0, u"no complete answer within %1 ms"_s.arg(deadline.count()) });
        });
    }
    // The account and the archive stay with the server they were meant for.
    guardRedirects(reply, url, HttpRedirectRule { true, verb != "GET" }, abortWith);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [arm, limits](qint64 sent, qint64 total) {
        if (sent > 0 && sent < total)
            arm(limits.sendTimeout, HttpErrorKind::SendTimeout);
    });
    auto receiving = [arm, limits] { arm(limits.receiveTimeout, HttpErrorKind::ReceiveTimeout); };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, receiving);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, receiving);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, receiving);
    // Only a successful download keeps its body, on disk; any other body is
    // dropped as it comes, up to the answer limit.
    const auto capOf = [reply, download, limits] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return download && isHttpSuccess(status) ? limits.maxArchiveBytes : limits.maxAnswerBytes;
    };
    const auto tooLarge = [](qint64 cap) {
        return HttpError { HttpErrorKind::TooLarge, 0, u"answer larger than %1 bytes"_s.arg(cap) };
    };
    const auto refuse = [exchange, abortWith](HttpError error) {
        if (!exchange->overflow)
            exchange->overflow = error;
        abortWith(error);
    };
    const auto takeBody = [reply, download, exchange, refuse, abortWith, capOf, tooLarge] {
        if (exchange->abortReason || exchange->overflow || exchange->writeFailed)
            return;
        const QByteArray chunk = reply->readAll();
        exchange->received += chunk.size();
        const qint64 cap = capOf();
        if (cap > 0 && exchange->received > cap) {
            refuse(tooLarge(cap));
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (download && isHttpSuccess(status) && download->write(chunk) < 0) {
            exchange->writeFailed = true;
            abortWith(HttpError { HttpErrorKind::Message, 0, QString() });
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse, capOf, tooLarge] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 cap = capOf();
        if (cap > 0 && announced.isValid() && announced.toLongLong() > cap)
            refuse(tooLarge(cap));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, takeBody);

    if (!reply->isFinished())
        co_await reply;

    reply->disconnect();
    exchange->timer.reset();
    exchange->deadline.reset();
    takeBody();
    // A body shorter than its declared length broke off, even when the
    // transport reports no error; it must never replace a good file.
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    const bool cutShort = download && declared.isValid() && reply->rawHeader("Content-Encoding").isEmpty()
        && exchange->received != declared.toLongLong();

    tl::expected<int, HttpError> result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (exchange->writeFailed) {
        result = tl::unexpected(fileError(u"cannot write the backup"_s, *download));
    } else if (exchange->overflow) {
        result = tl::unexpected(*exchange->overflow);
    } else if (exchange->abortReason) {
        result = tl::unexpected(*exchange->abortReason);
    } else if (status.isValid() && isHttpSuccess(status.toInt())
        && (reply->error() != QNetworkReply::NoError || cutShort)) {
        // The answer started well but broke off.
        result = reply->error() != QNetworkReply::NoError
            ? tl::unexpected(HttpError { httpErrorKindOf(reply->error()), 0, reply->errorString() })
            : tl::unexpected(HttpError { HttpErrorKind::Connection, 0, u"the download broke off"_s });
    } else if (status.isValid()) {
        result = status.toInt();
    } else {
        result = tl::unexpected(HttpError { httpErrorKindOf(reply->error()), 0, reply->errorString() });
    }
    reply->deleteLater();
    // We may be inside the reply's finished signal; go on from the event loop.
    auto sleepForTask = QCoro::sleepFor(0ms);
    co_await std::move(sleepForTask);
    co_return result;
}

QCoro::Task<bool> DAVClient::ping()
{
    auto request = send(QByteArrayLiteral("OPTIONS"), urlFor(u"/"_s));
    const auto status = co_await std::move(request);
    co_return status &&*status == 200;
}

QCoro::Task<tl::expected<void, HttpError>> DAVClient::makeFolder()
{
    // The trailing slash names a collection; some servers insist on it.
    auto request = send(QByteArrayLiteral("MKCOL"), urlFor(folder + u'/'));
    const auto status = co_await std::move(request);
    if (!status)
        co_return tl::unexpected(status.error());
    if (*status != 201 && *status != 405)
        co_return tl::unexpected(HttpError::ofStatus(*status));
    co_return tl::expected<void, HttpError> {};
}

QCoro::Task<tl::expected<void, HttpError>> DAVClient::backup(QString localPath)
{
    auto folderMade = makeFolder();
    const auto made = co_await std::move(folderMade);
    if (!made)
        co_return made;

    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        co_return tl::unexpected(fileError(u"cannot read the backup"_s, file));
    // What could not come back whole is not sent.
    if (m_options.maxArchiveBytes > 0 && file.size() > m_options.maxArchiveBytes) {
        co_return tl::unexpected(HttpError {
            HttpErrorKind::TooLarge, 0, u"the backup is larger than %1 bytes"_s.arg(m_options.maxArchiveBytes) });
    }
    auto request = send(QByteArrayLiteral("PUT"), urlFor(backupFile()), &file);
    const auto status = co_await std::move(request);
    if (!status)
        co_return tl::unexpected(status.error());
    if (!isHttpSuccess(*status))
        co_return tl::unexpected(HttpError::ofStatus(*status));
    co_return tl::expected<void, HttpError> {};
}

QCoro::Task<tl::expected<void, HttpError>> DAVClient::restore()
{
    auto folderMade = makeFolder();
    const auto made = co_await std::move(folderMade);
    if (!made)
        co_return made;

    const QString target = m_paths.backupFilePath();
    if (target.isEmpty())
        co_return tl::unexpected(HttpError { HttpErrorKind::Message, 0, u"no data directory"_s });
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        co_return tl::unexpected(fileError(u"cannot write the backup"_s, file));
    auto request = send(QByteArrayLiteral("GET"), urlFor(backupFile()), nullptr, &file);
    const auto status = co_await std::move(request);
    if (!status) {
        file.cancelWriting();
        co_return tl::unexpected(status.error());
    }
    if (!isHttpSuccess(*status)) {
        file.cancelWriting();
        co_return tl::unexpected(HttpError::ofStatus(*status));
    }
    if (!file.commit())
        co_return tl::unexpected(fileError(u"cannot write the backup"_s, file));
    co_return tl::expected<void, HttpError> {};
}
