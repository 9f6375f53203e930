#include "models/TrackerInfo.h"

#include <QStringList>

#include "models/IsoDateTime.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<TrackerInfo, QString> TrackerInfo::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        TrackerInfo info;
        info.id = fields.requiredText("id");
        info.upload = fields.integer("upload", 0);
        info.download = fields.integer("download", 0);
        info.start = fields.requiredDateTime("start");
        info.metadata = requireDecoded(Metadata::fromJson(fields.requiredObject("metadata")), u"metadata"_s);
        info.chains = JsonValue::textList(fields.requiredArray("chains"), "chains");
        info.rule = fields.requiredText("rule");
        info.rulePayload = fields.requiredText("rulePayload");
        info.downloadSpeed = fields.optionalInteger("downloadSpeed");
        info.uploadSpeed = fields.optionalInteger("uploadSpeed");
        return info;
    });
}

Json TrackerInfo::toJson() const
{
    return Json {
        { "id", id },
        { "upload", upload },
        { "download", download },
        { "start", IsoDateTime::format(start) },
        { "metadata", metadata.toJson() },
        { "chains", *chains },
        { "rule", rule },
        { "rulePayload", rulePayload },
        { "downloadSpeed", jsonOrNull(downloadSpeed) },
        { "uploadSpeed", jsonOrNull(uploadSpeed) },
    };
}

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
    const QString text
        = metadata.uid != 0 ? metadata.process + u'(' + QString::number(metadata.uid) + u')' : metadata.process;
    return text.trimmed();
}

QString TrackerInfo::toString() const
{
    return RecordText(u"TrackerInfo"_s)
        .field(u"id", id)
        .field(u"upload", upload)
        .field(u"download", download)
        .field(u"start", IsoDateTime::format(start))
        .field(u"metadata", metadata)
        .field(u"chains", chains)
        .field(u"rule", rule)
        .field(u"rulePayload", rulePayload)
        .field(u"downloadSpeed", downloadSpeed)
        .field(u"uploadSpeed", uploadSpeed)
        .str();
}

size_t qHash(const TrackerInfo &info, size_t seed)
{
    return recordHash(seed, info.id, info.upload, info.download, info.start, info.metadata, info.chains, info.rule,
        info.rulePayload, info.downloadSpeed, info.uploadSpeed);
}
