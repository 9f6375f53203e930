#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <chrono>
#include <memory>

#include "common/Clock.h"
#include "models/DAVProps.h"
#include "network/HttpClient.h"
#include "platform/AppPath.h"
#include "settings/DavPasswordStore.h"

class QIODevice;
class QNetworkAccessManager;
class QSaveFile;

/// Keeps the backup archive on a WebDAV server, in a fixed folder below the
/// configured address. Basic and Digest authentication are answered with the
/// account of the settings; the password stays in memory. Redirects are
/// followed only within the server's origin, and for any method but GET only
/// when they keep the method (307, 308): the account and the archive never
/// go to another host, and an upload never turns into a GET.
class DAVClient final
{
public:
    struct Options
    {
        Clock *clock = &Clock::system();
        /// Until the request has gone out.
        std::chrono::milliseconds connectTimeout { std::chrono::seconds(8) };
        /// Between two pieces of an upload.
        std::chrono::milliseconds sendTimeout { std::chrono::seconds(60) };
        /// Between two pieces of the answer.
        std::chrono::milliseconds receiveTimeout { std::chrono::seconds(60) };
        /// The whole of an exchange that carries no archive (a server
        /// trickling its answer resets the piece limits with every byte).
        std::chrono::milliseconds answerDeadline { std::chrono::seconds(60) };
        /// The whole of the archive's upload or download.
        std::chrono::milliseconds transferDeadline { std::chrono::minutes(5) };
        /// The largest answer besides the archive; a longer one fails the
        /// request and is never held in memory.
        qint64 maxAnswerBytes = 4 * 1024 * 1024;
        /// The largest archive uploaded, and so the largest restored.
        qint64 maxArchiveBytes = 256 * 1024 * 1024;
        /// Proxy choice of each connection; default: the process-wide rule.
        HttpClient::FindProxy findProxy;
    };

    /// The folder below the server address that holds the archive.
    static const QString folder;

    /// Builds the client; no request is sent. `paths` gives the local backup
    /// path and must outlive this object.
    DAVClient(DAVProps props, AppPath &paths);
    DAVClient(DAVProps props, AppPath &paths, Options options);
    /// Requests still running finish as cancelled.
    ~DAVClient();
    DAVClient(const DAVClient &) = delete;
    DAVClient &operator=(const DAVClient &) = delete;

    /// `props` with the password filled in from the credential store when it
    /// has none (empty when the store holds none or cannot be read).
    [[nodiscard]] static QCoro::Task<DAVProps> withStoredPassword(DAVProps props, DavPasswordStore &store);

    /// Whether the server answers OPTIONS on its root with 200. Never fails.
    [[nodiscard]] QCoro::Task<bool> ping();

    /// Makes the folder (201 and 405 both mean it is there), then uploads the
    /// file at `localPath` as backupFile(), replacing it.
    [[nodiscard]] QCoro::Task<tl::expected<void, HttpError>> backup(QString localPath);

    /// Makes the folder, then downloads backupFile() to the local backup
    /// path. The download goes to a side file that replaces the local archive
    /// only once it is complete, so a failure leaves the old archive as it was.
    [[nodiscard]] QCoro::Task<tl::expected<void, HttpError>> restore();

    /// The remote path of the archive: folder() + "/" + the file name.
    [[nodiscard]] QString backupFile() const;

private:
    struct Exchange;

    [[nodiscard]] QUrl urlFor(const QString &path) const;
    /// The status of the final answer. Its body is written to `download`
    /// when it is a success, otherwise read and dropped.
    QCoro::Task<tl::expected<int, HttpError>> send(
        QByteArray verb, QUrl url, QIODevice *upload = nullptr, QSaveFile *download = nullptr);
    QCoro::Task<tl::expected<void, HttpError>> makeFolder();

    DAVProps m_props;
    QUrl m_base;
    AppPath &m_paths;
    Options m_options;
    std::unique_ptr<QNetworkAccessManager> m_manager;
};
