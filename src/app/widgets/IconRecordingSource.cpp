/*
 * Passes file requests on to the file cache and stores icon addresses without making the caller
 * wait. An address is logged first, then written by a coroutine whose failure ends in a warning.
 */
#include "widgets/IconRecordingSource.h"

#include <QCoreApplication>

#include "common/CommonPrint.h"
#include "database/IconRecordsDao.h"
#include "network/FileCache.h"

namespace
{
    // Owns its copy of the address, as the caller's string may be gone before the write ends.
    QCoro::Task<> putIconRecord(IconRecordsDao *records, QString url)
    {
        auto put = records->putIfAbsent(url);
        const auto result = co_await std::move(put);
        if (!result)
            qWarning("Recording an icon address failed");
    }
}

IconRecordingSource::IconRecordingSource(FileCache &cache, IconRecordsDao &records, CommonPrint &print)
    : m_cache(cache)
    , m_records(records)
    , m_print(print)
{
}

void IconRecordingSource::fileStream(const QUrl &url, const QObject *context,
    std::function<void(const CachedFile &)> onFile, std::function<void()> onDownloaded)
{
    m_cache.getFileStreamV2(url, context, std::move(onFile), std::move(onDownloaded));
}

void IconRecordingSource::recordIcon(const QString &url)
{
    m_print.log(QStringLiteral("The icon has been recorded: ") + url);
    auto task = putIconRecord(&m_records, url);
    // Tied to the application object, so no widget has to outlive the write.
    QCoro::connect(std::move(task), QCoreApplication::instance(), [] {});
}
