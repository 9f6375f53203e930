#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <optional>

#include "common/Clock.h"
#include "network/HttpClient.h"

/// A file of the network cache.
struct CachedFile
{
    /// Where the bytes are on disk.
    QString path;
    /// The key it is filed under (the address it came from).
    QString key;
    /// After this moment the file should be fetched again.
    QDateTime validTill;

    bool operator==(const CachedFile &) const = default;
};

/// Files fetched over HTTP (icons, mostly), kept in a cache directory: one
/// data file and one small record per key, both written to a side file and
/// renamed into place. Only http and https addresses are fetched.
class FileCache final
{
public:
    struct Options
    {
        Clock *clock = &Clock::system();
        /// How long a file stays valid when the answer does not say.
        std::chrono::seconds defaultMaxAge { std::chrono::hours(24 * 7) };
        /// Largest file fetched; a longer answer fails the download. Zero: no limit.
        qint64 maxBytes = 2 * 1024 * 1024;
    };

    /// `client` and the clock must outlive this object, and this object the
    /// streams and downloads it runs.
    FileCache(QString directory, HttpClient &client);
    FileCache(QString directory, HttpClient &client, Options options);

    /// The file filed under `key`; nothing when none is; an error when its
    /// record cannot be read.
    [[nodiscard]] tl::expected<std::optional<CachedFile>, QString> lookup(const QString &key) const;

    /// Fetches `url` and files it under `key`.
    [[nodiscard]] QCoro::Task<tl::expected<CachedFile, QString>> download(QUrl url, QString key);

    /// The stream of a cached network file, with `url` as the key: the cached
    /// file (when there is one), then, when there was none or it has expired,
    /// the freshly fetched one; `onDownloaded` runs after a fetch that filled
    /// an empty entry. `onClosed` ends the stream, which never fails: errors
    /// only go to the debug log. The callbacks run on the event loop, never
    /// within this call, and are dropped when `context` is destroyed.
    void getFileStreamV2(QUrl url, const QObject *context, std::function<void(const CachedFile &)> onFile,
        std::function<void()> onDownloaded = {}, std::function<void()> onClosed = {});

private:
    [[nodiscard]] QString entryName(const QString &key) const;
    QCoro::Task<> stream(QUrl url, QPointer<const QObject> context, std::function<void(const CachedFile &)> onFile,
        std::function<void()> onDownloaded, std::function<void()> onClosed);

    QString m_directory;
    HttpClient &m_client;
    Options m_options;
};
