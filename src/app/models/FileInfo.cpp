#include "models/FileInfo.h"

#include "common/DateTimeExt.h"
#include "common/NumExt.h"
#include "models/IsoDateTime.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

QString FileInfo::getDesc(Clock &clock) const
{
    return NumExt::traffic(static_cast<double>(size)).show() + u"  ·  "_s
        + DateTimeExt::getLastUpdateTimeDesc(lastModified, clock);
}

QString FileInfo::toString() const
{
    return RecordText(u"FileInfo"_s)
        .field(u"size", size)
        .field(u"lastModified", IsoDateTime::format(lastModified))
        .str();
}

size_t qHash(const FileInfo &info, size_t seed)
{
    return recordHash(seed, info.size, info.lastModified);
}
