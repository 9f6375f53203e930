/*
 * Downloads a file in up to three attempts per address, checks its length and SHA-256, and only
 * then gives it its final name. run() walks the candidate addresses and hands each to
 * runCandidate(), moving on only when the attempts there are used up. Within a candidate, the size
 * of the part file decides where the next request starts, and the head handler decides whether the
 * body is appended, written afresh or thrown away. Each complete answer then goes through
 * verifyUpdateFile(), whose result settles whether the part file is renamed, resumed or deleted.
 */
#include "melvora/MelvoraUpdateDownload.h"

#include "l10n/AppLocalizations.h"
#include "network/UpdateManifest.h"
#include "json/Json.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrentRun>

#include <memory>

using namespace Qt::StringLiterals;

namespace
{
    // Counted per candidate: an address with one mirror gets up to six attempts in all.
    constexpr int attemptCount = 3;

    // Blocking, so it is run on a pool thread by sha256OfFile(). The device is hashed in pieces
    // rather than loaded whole, and a read error gives no digest instead of one over half the
    // file.
    std::optional<QString> hashFile(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file))
            return std::nullopt;
        return QString::fromLatin1(hash.result().toHex());
    }

    // A missing file counts as 0 bytes, which makes the first attempt ask for the whole file
    // without a Range header.
    qint64 sizeOf(const QString &path)
    {
        const QFileInfo info(path);
        return info.exists() ? info.size() : 0;
    }

    void removeQuietly(const QString &path)
    {
        QFile::remove(path);
    }

    /// A header read as one value: none when absent, an error when it came
    /// more than once (Qt joins repeated headers with ", ").
    tl::expected<std::optional<QString>, HttpError> singleHeader(const HttpResponse &head, QByteArrayView name)
    {
        std::optional<QString> found;
        for (const auto &[key, value] : head.headers) {
            if (key.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            // Names are compared without case, so "ETag" and "etag" as two entries are a repeat
            // too.
            if (found)
                return tl::unexpected(HttpError { HttpErrorKind::Transport, 0,
                    u"header %1 more than once"_s.arg(QString::fromLatin1(name.toByteArray())) });
            found = QString::fromUtf8(value);
        }
        if (found) {
            // Only a comma outside quotes marks joined values. The single tag "a,b" in its quotes
            // passes, while "a", "b" fails because the quotes are closed again when the comma
            // comes.
            bool quoted = false;
            for (const QChar c : std::as_const(*found)) {
                if (c == u'"')
                    quoted = !quoted;
                else if (c == u',' && !quoted)
                    return tl::unexpected(HttpError { HttpErrorKind::Transport, 0,
                        u"header %1 more than once"_s.arg(QString::fromLatin1(name.toByteArray())) });
            }
        }
        return found;
    }

    QString textOrNull(const std::optional<QString> &value)
    {
        return value ? *value : u"null"_s;
    }

    /// What one attempt's answer brought.
    struct Attempt
    {
        int status = 0;
        std::optional<QString> etag;
        std::optional<QString> contentRange;
        std::optional<QString> contentLength;
        std::optional<QString> contentEncoding;
        /// Where the body goes; none while it is discarded.
        std::unique_ptr<QFile> file;
        // Position in the whole file, not the bytes of this attempt: a resumed attempt starts at
        // the size already on disk.
        qint64 written = 0;
        // Size of the complete file, even when the answer carries only the rest of it; none when
        // unknown.
        std::optional<qint64> total;
        /// Set once the head was judged: the body is to be discarded and the
        /// attempt ends with this restart.
        bool discard = false;
    };
}

QString updateVerifyStatusName(UpdateVerifyStatus status)
{
    return enumName(status);
}

std::optional<UpdateContentRange> parseUpdateContentRange(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    static const QRegularExpression pattern(u"^\\s*bytes\\s+(?:(\\d+)-(\\d+)|\\*)/(\\d+|\\*)\\s*$"_s);
    const QRegularExpressionMatch match = pattern.match(*value);
    if (!match.hasMatch())
        return std::nullopt;
    UpdateContentRange range;
    bool ok = false;
    if (const QString start = match.captured(1); !start.isEmpty()) {
        // The pattern admits any number of digits, so a number too large for 64 bits is caught
        // here and makes the whole value malformed.
        const qint64 parsed = start.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        range.start = parsed;
    }
    if (const QString total = match.captured(3); total != u"*"_s) {
        const qint64 parsed = total.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        range.total = parsed;
    }
    return range;
}

QString UpdateDownloadFailure::text() const
{
    if (kind != Kind::exhausted)
        return message;
    return u"UpdateDownloadException(attempts: %1, lastFailure: %2, lastError: %3)"_s.arg(attempts)
        .arg(lastFailure ? u"UpdateVerifyStatus."_s + updateVerifyStatusName(*lastFailure) : u"null"_s)
        .arg(textOrNull(lastError));
}

QString UpdateDownloadFailure::userMessage(const AppLocalizations &texts) const
{
    if (kind != Kind::exhausted)
        return texts.mvDownloadFailedRetryFull();
    if (lastFailure == UpdateVerifyStatus::sha256Mismatch)
        return texts.mvUpdateChecksumMismatch();
    return texts.mvUpdateDownloadIncomplete();
}

QList<QUrl> updateDownloadCandidates(const QString &url, const QStringList &allowedHosts)
{
    const QUrl parsed(url);
    const QString host = parsed.host().toLower();
    if (!parsed.isValid() || host.isEmpty() || !allowedHosts.contains(host))
        return { parsed };
    // With the hosts a, b, c and an address on b, the order is b, a, c. Only the host is replaced;
    // scheme, port, path and query stay as they are.
    QList<QUrl> candidates { parsed };
    for (const QString &other : allowedHosts) {
        if (other == host)
            continue;
        QUrl mirror = parsed;
        mirror.setHost(other);
        candidates.append(mirror);
    }
    return candidates;
}

// The path is taken by value because the coroutine may outlive the caller's string. The hash is
// computed on the thread pool while this coroutine is suspended.
QCoro::Task<std::optional<QString>> sha256OfFile(QString path)
{
    QFuture<std::optional<QString>> hashing = QtConcurrent::run(hashFile, path);
    const std::optional<QString> digest = co_await std::move(hashing);
    co_return digest;
}

QCoro::Task<UpdateVerifyResult> verifyUpdateFile(
    QString path, std::optional<qint64> expectedLength, QString expectedSha256, std::optional<qint64> minLength)
{
    UpdateVerifyResult result;
    result.length = sizeOf(path);
    // The cheap size checks come first, so a file of the wrong length is never hashed and its
    // result carries no digest.
    if (expectedLength && *expectedLength > 0 && *expectedLength != result.length) {
        result.status = UpdateVerifyStatus::lengthMismatch;
        co_return result;
    }
    if (minLength && result.length < *minLength) {
        result.status = UpdateVerifyStatus::tooSmall;
        co_return result;
    }
    // When the expected hash does not normalise, the status keeps its initial ok and the digest
    // stays none.
    const std::optional<QString> expected = normalizeSha256(Json(expectedSha256));
    if (!expected)
        co_return result;
    auto hashing = sha256OfFile(path);
    result.sha256 = co_await std::move(hashing);
    // A file that could not be read has no digest, which never equals the expected one, so it is
    // reported as sha256Mismatch.
    result.status = result.sha256 == expected ? UpdateVerifyStatus::ok : UpdateVerifyStatus::sha256Mismatch;
    co_return result;
}

UpdateDownload::UpdateDownload(HttpClient &client, QStringList allowedHosts, Clock &clock)
    : m_client(client)
    , m_allowedHosts(std::move(allowedHosts))
    , m_clock(clock)
{
}

QCoro::Task<tl::expected<QString, UpdateDownloadFailure>> UpdateDownload::run(Request request)
{
    const QList<QUrl> candidates = updateDownloadCandidates(request.url, m_allowedHosts);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        auto running = runCandidate(request, candidates.at(i));
        tl::expected<QString, UpdateDownloadFailure> outcome = co_await std::move(running);
        if (outcome)
            co_return outcome;
        const bool last = i + 1 == candidates.size();
        // Only an exhausted candidate is worth a mirror. A cancelled run or a local fault such as
        // a failed rename would end the same way on another host.
        if (outcome.error().kind != UpdateDownloadFailure::Kind::exhausted || last || request.cancel.isCancelled())
            co_return outcome;
        if (request.log)
            request.log(u"[update] "_s + candidates.at(i).host() + u" failed ("_s + outcome.error().text()
                + u"), try mirror "_s + candidates.at(i + 1).host());
    }
    // The candidate list always holds at least the address itself, and the last one returns inside
    // the loop.
    co_return tl::unexpected(
        UpdateDownloadFailure { UpdateDownloadFailure::Kind::other, 0, {}, {}, u"no candidate"_s });
}

// Runs the attempts for one address. The request and the address are taken by value, since the
// handlers below refer to this frame while it is suspended in the transfer.
QCoro::Task<tl::expected<QString, UpdateDownloadFailure>> UpdateDownload::runCandidate(Request request, QUrl url)
{
    const QString target = request.targetPath;
    const QString part = target + u".part"_s;
    const auto log = [&request](const QString &line) {
        if (request.log)
            request.log(line);
    };
    const auto cancelled = [] {
        return tl::unexpected(
            UpdateDownloadFailure { UpdateDownloadFailure::Kind::cancelled, 0, {}, {}, u"cancelled"_s });
    };
    // A run never resumes what an earlier run left.
    removeQuietly(target);
    removeQuietly(part);
    // Used only to word the success line; verifyUpdateFile() normalises the expected hash for
    // itself.
    const std::optional<QString> expectedSha = normalizeSha256(Json(request.expectedSha256));
    // Total taken from the last attempt that reached verification, for a 206 answer that gives its
    // total as "*".
    std::optional<qint64> knownTotal;
    // Carried from one attempt to the next, but not to another candidate, so a tag is sent back
    // only to the address that gave it.
    std::optional<QString> etag;
    std::optional<UpdateVerifyStatus> lastFailure;
    std::optional<QString> lastError;

    for (int n = 1; n <= attemptCount; ++n) {
        if (n > 1) {
            // Attempt 2 waits one second and attempt 3 two seconds; the first starts at once.
            auto waiting = m_clock.delay(std::chrono::seconds(n - 1));
            co_await std::move(waiting);
        }
        if (request.cancel.isCancelled())
            co_return cancelled();
        const qint64 have = sizeOf(part);
        // Range offsets and the length check count the bytes of the file itself, so a compressed
        // body would not fit either.
        HttpHeaders headers { { "Accept-Encoding", "identity" } };
        if (have > 0) {
            // With 400 bytes on disk this asks for "bytes=400-", everything from the first missing
            // byte on.
            headers.append({ "Range", "bytes=" + QByteArray::number(have) + "-" });
            // If the file has changed on the server, If-Range makes it answer 200 with the whole
            // new file rather than 206 with a tail that does not belong to the bytes on disk.
            if (etag)
                headers.append({ "If-Range", etag->toUtf8() });
        }

        auto attempt = std::make_shared<Attempt>();
        HttpStreamHandlers handlers;
        handlers.head = [attempt, have, &part, &knownTotal, &etag, n, &log](
                            const HttpResponse &head) -> std::optional<HttpError> {
            attempt->status = head.statusCode;
            // Returned before any file is opened, so the part file keeps what it has for the next
            // attempt.
            if (head.statusCode != 200 && head.statusCode != 206 && head.statusCode != 416)
                return HttpError::ofStatus(head.statusCode);
            const auto tag = singleHeader(head, "etag");
            const auto range = singleHeader(head, "content-range");
            const auto length = singleHeader(head, "content-length");
            const auto encoding = singleHeader(head, "content-encoding");
            for (const auto *read : { &tag, &range, &length, &encoding }) {
                if (!*read)
                    return read->error();
            }
            // An answer without a tag leaves the earlier one in place.
            if (*tag)
                etag = **tag;
            attempt->contentRange = *range;
            if (head.statusCode == 416) {
                // The body of a 416 is not file content. Whether the bytes on disk are already
                // complete is judged after the transfer.
                attempt->discard = true;
                return std::nullopt;
            }
            if (head.statusCode == 206) {
                const auto parsed = parseUpdateContentRange(*range);
                // The piece must begin exactly where the part file ends. With 400 bytes on disk, a
                // piece starting at 300 would repeat 100 bytes and one starting at 500 would leave
                // a hole.
                if (!parsed || parsed->start != have) {
                    attempt->discard = true;
                    log(u"[update] attempt %1: bad content-range %2"_s.arg(n).arg(textOrNull(*range)));
                    return std::nullopt;
                }
                attempt->total = parsed->total ? parsed->total : knownTotal;
                attempt->file = std::make_unique<QFile>(part);
                if (!attempt->file->open(QIODevice::WriteOnly | QIODevice::Append))
                    return HttpError { HttpErrorKind::Message, 0, attempt->file->errorString() };
                attempt->written = have;
                return std::nullopt;
            }
            // 200: the whole file, whatever was asked.
            const QString coding = encoding->value_or(QString()).trimmed().toLower();
            bool ok = false;
            // An absent header becomes an empty string, which does not parse, so the total stays
            // unknown. The length of an encoded body is passed over because it counts encoded
            // bytes.
            const qint64 announced = length->value_or(QString()).trimmed().toLongLong(&ok);
            if (ok && announced > 0 && (coding.isEmpty() || coding == u"identity"_s))
                attempt->total = announced;
            attempt->file = std::make_unique<QFile>(part);
            // Truncating drops the partial bytes, as this body starts again from byte 0.
            if (!attempt->file->open(QIODevice::WriteOnly | QIODevice::Truncate))
                return HttpError { HttpErrorKind::Message, 0, attempt->file->errorString() };
            attempt->written = 0;
            return std::nullopt;
        };
        handlers.body = [attempt, &request](QByteArrayView piece) -> std::optional<HttpError> {
            if (attempt->discard || !attempt->file)
                return std::nullopt;
            // A short write, on a full disk for instance, ends the transfer; going on would leave
            // a gap in the file.
            if (attempt->file->write(piece.data(), piece.size()) != piece.size())
                return HttpError { HttpErrorKind::Message, 0, attempt->file->errorString() };
            attempt->written += piece.size();
            if (request.progress)
                request.progress(attempt->written, attempt->total.value_or(-1));
            return std::nullopt;
        };
        auto streaming = m_client.stream(url, headers, handlers, request.cancel, attemptLimits);
        const HttpResult answer = co_await std::move(streaming);
        // QFile buffers its writes, so the file is closed before its size is read, its content
        // hashed or its name changed.
        if (attempt->file) {
            attempt->file->flush();
            attempt->file->close();
        }

        if (!answer) {
            if (answer.error().kind == HttpErrorKind::Cancelled || request.cancel.isCancelled())
                co_return cancelled();
            // The part file is kept here on purpose: the next attempt resumes from its size.
            const qint64 kept = sizeOf(part);
            log(u"[update] attempt %1/%2 network error after %3 bytes: %4"_s.arg(n)
                    .arg(attemptCount)
                    .arg(kept)
                    .arg(answer.error().toString()));
            lastError = answer.error().toString();
            lastFailure.reset();
            continue;
        }

        std::optional<qint64> total = attempt->total;
        if (attempt->status == 416) {
            const auto range = parseUpdateContentRange(attempt->contentRange);
            if (!(range && range->total && *range->total == have)) {
                log(u"[update] attempt %1: 416 with have=%2, restart"_s.arg(n).arg(have));
                removeQuietly(part);
                lastFailure = UpdateVerifyStatus::lengthMismatch;
                continue;
            }
            total = have;
        } else if (attempt->discard) {
            removeQuietly(part);
            lastFailure = UpdateVerifyStatus::lengthMismatch;
            continue;
        }
        // A 416 that confirms a total of 0 gets this far without a part file ever having been
        // created.
        if (!QFileInfo::exists(part)) {
            lastFailure = UpdateVerifyStatus::lengthMismatch;
            continue;
        }

        auto verifying = verifyUpdateFile(part, total, request.expectedSha256, request.minLength);
        const UpdateVerifyResult verified = co_await std::move(verifying);
        if (verified.status == UpdateVerifyStatus::ok) {
            // QFile::rename() does not overwrite, so a file that has appeared under the target's
            // name since the start must go first.
            removeQuietly(target);
            if (!QFile::rename(part, target)) {
                removeQuietly(part);
                co_return tl::unexpected(UpdateDownloadFailure {
                    UpdateDownloadFailure::Kind::other, n, {}, {}, u"cannot place the verified file at "_s + target });
            }
            log(u"[update] verified ok: %1 bytes%2 after %3 attempt(s)"_s.arg(verified.length)
                    .arg(expectedSha ? u", sha256 ok"_s : u" (no sha256 in manifest, length only)"_s)
                    .arg(n));
            co_return target;
        }
        QString line = u"[update] attempt %1/%2 verify failed: %3 length=%4 expected=%5"_s.arg(n)
                           .arg(attemptCount)
                           .arg(updateVerifyStatusName(verified.status))
                           .arg(verified.length)
                           .arg(total ? QString::number(*total) : u"?"_s);
        if (verified.sha256)
            line += u" sha256="_s + *verified.sha256;
        log(line);
        // Only a file that is too short can be completed: 700 of 1000 bytes are kept and the next
        // request starts at 700. After a wrong hash, an excess of bytes or a file below the
        // minimum, more bytes would not help, so it is deleted.
        const bool resumable
            = verified.status == UpdateVerifyStatus::lengthMismatch && total && verified.length < *total;
        if (!resumable)
            removeQuietly(part);
        lastFailure = verified.status;
        lastError.reset();
        knownTotal = total;
    }
    // Leaves nothing for the next candidate to build on, so bytes from two hosts are not mixed.
    removeQuietly(part);
    co_return tl::unexpected(
        UpdateDownloadFailure { UpdateDownloadFailure::Kind::exhausted, attemptCount, lastFailure, lastError, {} });
}
