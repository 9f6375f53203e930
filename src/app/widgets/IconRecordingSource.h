#pragma once

#include "widgets/TargetIcon.h"

class CommonPrint;
class FileCache;
class IconRecordsDao;

/// The icon widgets' source backed by the app's file cache, icon records and logger.
class IconRecordingSource final : public IIconImageSource
{
public:
    IconRecordingSource(FileCache &cache, IconRecordsDao &records, CommonPrint &print);

    void fileStream(const QUrl &url, const QObject *context, std::function<void(const CachedFile &)> onFile,
        std::function<void()> onDownloaded) override;
    void recordIcon(const QString &url) override;

private:
    FileCache &m_cache;
    IconRecordsDao &m_records;
    CommonPrint &m_print;
};
