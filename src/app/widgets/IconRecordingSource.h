#pragma once

#include "widgets/IconImages.h"
#include "widgets/TargetIcon.h"

class CommonPrint;
class FileCache;
class IconRecordsDao;

/// The icon widgets' source backed by the app's file cache, icon records and
/// logger, with the one decoder all icon widgets share.
class IconRecordingSource final : public IIconImageSource
{
public:
    IconRecordingSource(FileCache &cache, IconRecordsDao &records, CommonPrint &print);

    void fileStream(const QUrl &url, const QObject *context, std::function<void(const CachedFile &)> onFile,
        std::function<void()> onDownloaded) override;
    void recordIcon(const QString &url) override;
    IconDecoder &decoder() override { return m_decoder; }

private:
    FileCache &m_cache;
    IconRecordsDao &m_records;
    CommonPrint &m_print;
    IconDecoder m_decoder;
};
