/*
 * Describes a tracked connection to the field table, which marks the keys that must be present,
 * and builds two display strings from its metadata.
 */
#include "models/TrackerInfo.h"

#include <QStringList>

#include "models/FieldTable.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr auto trackerInfoFields
        = std::tuple(field(&TrackerInfo::id, "id", FieldPresence::required), field(&TrackerInfo::upload, "upload"),
            field(&TrackerInfo::download, "download"), field(&TrackerInfo::start, "start", FieldPresence::required),
            field<ObjectCodec<Metadata>>(&TrackerInfo::metadata, "metadata", FieldPresence::required),
            field(&TrackerInfo::chains, "chains", FieldPresence::required),
            field(&TrackerInfo::rule, "rule", FieldPresence::required),
            field(&TrackerInfo::rulePayload, "rulePayload", FieldPresence::required),
            field(&TrackerInfo::downloadSpeed, "downloadSpeed"), field(&TrackerInfo::uploadSpeed, "uploadSpeed"));
}

MELVORA_RECORD_JSON(TrackerInfo, trackerInfoFields)
MELVORA_RECORD_TEXT_AND_HASH(TrackerInfo, trackerInfoFields)

QString TrackerInfo::desc() const
{
    QStringList addresses;
    if (!metadata.host.isEmpty())
        addresses.append(metadata.host);
    if (!metadata.destinationIP.isEmpty() && metadata.destinationIP != metadata.host)
        addresses.append(metadata.destinationIP);
    return metadata.network + u"://"_s + addresses.join(u'/') + u':' + metadata.destinationPort;
}

QString TrackerInfo::progressText() const
{
    // With uid 1000, process "curl" gives "curl(1000)" and an empty process gives "(1000)"; with
    // uid 0 only the process name is left.
    const QString text
        = metadata.uid != 0 ? metadata.process + u'(' + QString::number(metadata.uid) + u')' : metadata.process;
    return text.trimmed();
}
