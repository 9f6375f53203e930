/*
 * Combines a file's size and age into one line for display, and derives its text form and hash
 * from one two-field table.
 */
#include "models/FileInfo.h"

#include "common/DateTimeExt.h"
#include "common/NumExt.h"
#include "models/FieldTable.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr auto fileInfoFields
        = std::tuple(field(&FileInfo::size, "size"), field(&FileInfo::lastModified, "lastModified"));
}

QString FileInfo::getDesc(Clock &clock) const
{
    return NumExt::traffic(static_cast<double>(size)).show() + u"  ·  "_s
        + DateTimeExt::getLastUpdateTimeDesc(lastModified, clock);
}

MELVORA_RECORD_TEXT_AND_HASH(FileInfo, fileInfoFields)
