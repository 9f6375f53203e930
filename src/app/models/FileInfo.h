#pragma once

#include <QDateTime>
#include <QString>

#include "common/Clock.h"

/// Size and modification time of a profile or geo-data file.
struct FileInfo
{
    /// Bytes.
    qint64 size = 0;
    QDateTime lastModified;

    /// "1.5KB  ·  1 minute ago" in the current language.
    [[nodiscard]] QString getDesc(Clock &clock = Clock::system()) const;

    [[nodiscard]] QString toString() const;
    bool operator==(const FileInfo &) const = default;
};

size_t qHash(const FileInfo &info, size_t seed = 0);
