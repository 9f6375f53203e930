/*
 * Keeps downloaded files in one directory, each beside a JSON record with its key, file name and
 * expiry time. A request runs through stream(), which hands over a cached copy first, even an
 * expired one, and downloads when there is none or it has expired. lookup() finds what download()
 * stored because both derive the record's name from the key through entryName(). Failures end up
 * in the log; the listener just gets no file from them.
 */
#include "network/FileCache.h"

#include "common/FileExt.h"
#include "json/Json.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The cache's own diagnostics; they are not part of the application log.
Q_LOGGING_CATEGORY(lcFileCache, "melvora.cache")

namespace
{
    constexpr char recordSuffix[] = ".json";

    // The address's file suffix keeps image loaders that go by name happy.
    QString suffixOf(const QUrl &url)
    {
        // The suffix comes from the address and becomes part of a file name, so it has to pass a
        // short alphanumeric pattern: "/a/Logo.PNG" gives ".png", "/icon" gives nothing.
        static const QRegularExpression plain(u"^[A-Za-z0-9]{1,5}$"_s);
        const QString suffix = QFileInfo(url.path()).suffix();
        return plain.match(suffix).hasMatch() ? u"."_s + suffix.toLower() : QString();
    }

    void debugLog(const QString &text)
    {
        qCDebug(lcFileCache).noquote() << text;
    }

    std::optional<std::chrono::seconds> maxAgeOf(const HttpResponse &response)
    {
        const std::optional<QString> cacheControl = response.header("Cache-Control");
        if (!cacheControl)
            return std::nullopt;
        // The name must start the header or follow a comma or space: "public, max-age=600" gives
        // 600, "x-max-age=600" gives nothing.
        static const QRegularExpression maxAge(u"(?:^|[,\\s])max-age\\s*=\\s*\"?(\\d+)"_s);
        const auto match = maxAge.match(*cacheControl);
        if (!match.hasMatch())
            return std::nullopt;
        bool ok = false;
        const qint64 seconds = match.captured(1).toLongLong(&ok);
        // Digits too large for 64 bits fail the conversion and count as no max-age, so the default
        // lifetime applies.
        return ok ? std::optional<std::chrono::seconds>(seconds) : std::nullopt;
    }
}

FileCache::FileCache(QString directory, HttpClient &client)
    : FileCache(std::move(directory), client, Options {})
{
}

FileCache::FileCache(QString directory, HttpClient &client, Options options)
    : m_directory(std::move(directory))
    , m_client(client)
    , m_options(options)
{
    if (!m_options.clock)
        m_options.clock = &Clock::system();
}

QString FileCache::entryName(const QString &key) const
{
    // The hash turns a key of any length, slashes included, into 64 hex digits that are valid as a
    // file name.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

tl::expected<std::optional<CachedFile>, QString> FileCache::lookup(const QString &key) const
{
    QFile record(QDir(m_directory).filePath(entryName(key) + QLatin1String(recordSuffix)));
    if (!record.exists())
        return std::nullopt;
    if (!record.open(QIODevice::ReadOnly))
        return tl::unexpected(record.errorString());
    const QByteArray text = record.readAll();
    // With exceptions off, broken text gives a discarded value, which is_object() below turns
    // down.
    const Json json = Json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (!json.is_object() || !json.contains("key") || !json.contains("file") || !json.contains("validTill")
        || !json["key"].is_string() || !json["file"].is_string() || !json["validTill"].is_number_integer())
        return tl::unexpected(u"unreadable cache record"_s);
    if (json["key"].get<QString>() != key)
        return std::nullopt;
    // Keeping just the last path component holds the lookup inside the cache directory:
    // "../x/a.png" is sought as "a.png".
    const QString path = QDir(m_directory).filePath(QFileInfo(json["file"].get<QString>()).fileName());
    // A record whose file has gone is a miss, not an error, so stream() fetches the file again.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return CachedFile { path, key, QDateTime::fromMSecsSinceEpoch(json["validTill"].get<qint64>(), Qt::UTC) };
}

QCoro::Task<tl::expected<CachedFile, QString>> FileCache::download(QUrl url, QString key)
{
    // Addresses come from configuration and profiles: never let one read a
    // local file (file:, qrc:) through the cache.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != "http"_L1 && scheme != "https"_L1) || url.host().isEmpty())
        co_return tl::unexpected(u"unsupported address: only http and https are fetched"_s);

    // Addresses come from outside: an icon never fills the disk or memory.
    HttpTimeouts limits = m_client.timeouts();
    // A limit of zero or less leaves the client's own body limit in force.
    if (m_options.maxBytes > 0)
        limits.maxBodyBytes = m_options.maxBytes;
    HttpHeaders headers;
    CancelToken cancel;
    auto request = m_client.get(url, std::move(headers), std::move(cancel), std::optional<HttpTimeouts>(limits));
    const HttpResult response = co_await std::move(request);
    if (!response)
        co_return tl::unexpected(response.error().toString());

    const QString name = entryName(key);
    const QString fileName = name + suffixOf(url);
    const QString path = QDir(m_directory).filePath(fileName);
    // The body is written before the record, so a failed write here never leaves a new record
    // pointing at a file that was not stored.
    const auto written = FileExt::safeWriteAsBytes(path, response->body);
    if (!written)
        co_return tl::unexpected(written.error().message);

    // The lifetime counts from the end of the download: max-age=600 expires ten minutes from now.
    const QDateTime validTill
        = m_options.clock->now().toUTC().addSecs(maxAgeOf(*response).value_or(m_options.defaultMaxAge).count());
    Json record = Json::object();
    record["key"] = key;
    record["file"] = fileName;
    // Stored as an integer because lookup() rejects a record with any other type here.
    record["validTill"] = validTill.toMSecsSinceEpoch();
    const auto recorded = FileExt::safeWriteAsBytes(
        QDir(m_directory).filePath(name + QLatin1String(recordSuffix)), QByteArray::fromStdString(record.dump()));
    if (!recorded)
        co_return tl::unexpected(recorded.error().message);
    co_return CachedFile { path, key, validTill };
}

void FileCache::getFileStreamV2(QUrl url, const QObject *context, std::function<void(const CachedFile &)> onFile,
    std::function<void()> onDownloaded, std::function<void()> onClosed)
{
    // The QPointer turns null when the context is destroyed, which silences the remaining
    // callbacks. A context that is null from the start gets none.
    stream(std::move(url), QPointer<const QObject>(context), std::move(onFile), std::move(onDownloaded),
        std::move(onClosed));
}

QCoro::Task<> FileCache::stream(QUrl url, QPointer<const QObject> context,
    std::function<void(const CachedFile &)> onFile, std::function<void()> onDownloaded, std::function<void()> onClosed)
{
    // The listener gets nothing before the call that set it up has returned.
    auto pause = QCoro::sleepFor(0ms);
    co_await std::move(pause);
    const QString key = url.toString();

    std::optional<CachedFile> cached;
    const auto found = lookup(key);
    if (found) {
        // An unreadable record leaves `cached` empty, so the download below replaces it.
        cached = *found;
    } else {
        debugLog(u"CacheManager: Failed to load cached file for "_s + key + u" with error:\n"_s + found.error());
    }
    if (cached && context)
        onFile(*cached);

    if (!cached || cached->validTill < m_options.clock->now()) {
        auto fetch = download(url, key);
        const auto fetched = co_await std::move(fetch);
        if (fetched) {
            // The context is tested again because it may have been destroyed during the download.
            // After an expired copy this is the second onFile call.
            if (context)
                onFile(*fetched);
            // Signals a first download only; refreshing an expired copy does not count.
            if (!cached && context && onDownloaded)
                onDownloaded();
        } else {
            debugLog(u"CacheManager: Failed to download file from "_s + key + u" with error:\n"_s + fetched.error());
        }
    }
    // Comes last and also after a failed download, so the listener can rely on it as the end.
    if (context && onClosed)
        onClosed();
}
