#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <optional>

#include "common/CancelToken.h"
#include "common/Clock.h"
#include "enum/EnumTraits.h"
#include "network/HttpClient.h"

class AppLocalizations;

/// How a downloaded file compared with what was expected, in this order.
MELVORA_ENUM(UpdateVerifyStatus, ok, lengthMismatch, sha256Mismatch, tooSmall)

[[nodiscard]] QString updateVerifyStatusName(UpdateVerifyStatus status);

struct UpdateVerifyResult
{
    UpdateVerifyStatus status = UpdateVerifyStatus::ok;
    qint64 length = 0;
    /// Lowercase hexadecimal; none when no hash was computed.
    std::optional<QString> sha256;

    bool operator==(const UpdateVerifyResult &) const = default;
};

/// A parsed "content-range" value; a field is none for "*".
struct UpdateContentRange
{
    std::optional<qint64> start;
    std::optional<qint64> total;

    bool operator==(const UpdateContentRange &) const = default;
};

/// Nothing for an absent or malformed value.
[[nodiscard]] std::optional<UpdateContentRange> parseUpdateContentRange(const std::optional<QString> &value);

/// Why a download gave no verified file.
struct UpdateDownloadFailure
{
    enum class Kind
    {
        /// Every attempt on the last candidate failed.
        exhausted,
        cancelled,
        /// Anything else (the file could not be placed, for one).
        other,
    };

    Kind kind = Kind::other;
    int attempts = 0;
    std::optional<UpdateVerifyStatus> lastFailure;
    std::optional<QString> lastError;
    /// For cancelled and other.
    QString message;

    /// "UpdateDownloadException(attempts: 3, lastFailure: UpdateVerifyStatus.tooSmall, lastError: null)"
    /// for an exhausted download, the message otherwise.
    [[nodiscard]] QString text() const;

    /// What the user is told: a file that arrived whole but does not match
    /// its SHA-256 is not a network fault, an exhausted download otherwise
    /// is; anything else failed the download.
    [[nodiscard]] QString userMessage(const AppLocalizations &texts) const;

    bool operator==(const UpdateDownloadFailure &) const = default;
};

/// The addresses to try for `url`: the address itself, then the same address
/// on each other allowed host, in list order. Only the address itself when
/// it does not parse or its host is not allowed.
[[nodiscard]] QList<QUrl> updateDownloadCandidates(const QString &url, const QStringList &allowedHosts);

/// The file's SHA-256 in lowercase hexadecimal, read as a stream off the UI
/// thread; none when it cannot be read.
[[nodiscard]] QCoro::Task<std::optional<QString>> sha256OfFile(QString path);

/// Compares a file with the expected length (ignored unless above 0), the
/// minimum length and the expected SHA-256 (length only when it does not
/// normalise).
[[nodiscard]] QCoro::Task<UpdateVerifyResult> verifyUpdateFile(
    QString path, std::optional<qint64> expectedLength, QString expectedSha256, std::optional<qint64> minLength);

/// Downloads an update into `targetPath`, resuming broken transfers with
/// Range/If-Range, retrying three times per candidate host and verifying the
/// file before it gets the target's name. The bytes go to targetPath +
/// ".part" until then.
class UpdateDownload final
{
public:
    struct Request
    {
        CancelToken cancel;
        QString expectedSha256;
        QString targetPath;
        QString url;
        std::optional<qint64> minLength;
        std::function<void(const QString &line)> log;
        /// Bytes received and the total, or -1 when unknown.
        std::function<void(qint64 received, qint64 total)> progress;
    };

    /// Limits of one attempt: a transfer that stalls this long counts as a
    /// network error and is resumed by the next attempt.
    static constexpr HttpTimeouts attemptLimits { std::chrono::seconds(30), std::chrono::seconds(60), {}, 0 };

    /// `client` is the shared client (its proxy rule and certificates apply).
    UpdateDownload(HttpClient &client, QStringList allowedHosts, Clock &clock = Clock::system());

    /// The verified file's path.
    [[nodiscard]] QCoro::Task<tl::expected<QString, UpdateDownloadFailure>> run(Request request);

private:
    QCoro::Task<tl::expected<QString, UpdateDownloadFailure>> runCandidate(Request request, QUrl url);

    HttpClient &m_client;
    QStringList m_allowedHosts;
    Clock &m_clock;
};
