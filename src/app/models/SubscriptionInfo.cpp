#include "models/SubscriptionInfo.h"

#include <QHash>
#include <QStringList>

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

SubscriptionInfo SubscriptionInfo::formHString(const std::optional<QString> &header)
{
    if (!header)
        return {};
    QHash<QString, qint64> values;
    for (const QString &part : header->split(u';')) {
        const QStringList pieces = part.trimmed().split(u'=');
        // Many servers end the header with ";"; a part without "=" carries nothing.
        if (pieces.size() < 2)
            continue;
        bool ok = false;
        const qint64 value = pieces.at(1).trimmed().toLongLong(&ok, 10);
        if (ok)
            values.insert(pieces.at(0), value);
        else
            values.remove(pieces.at(0));
    }
    return SubscriptionInfo {
        .upload = values.value(u"upload"_s),
        .download = values.value(u"download"_s),
        .total = values.value(u"total"_s),
        .expire = values.value(u"expire"_s),
    };
}

tl::expected<SubscriptionInfo, QString> SubscriptionInfo::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        return SubscriptionInfo {
            .upload = fields.integer("upload", 0),
            .download = fields.integer("download", 0),
            .total = fields.integer("total", 0),
            .expire = fields.integer("expire", 0),
        };
    });
}

Json SubscriptionInfo::toJson() const
{
    return Json {
        { "upload", upload },
        { "download", download },
        { "total", total },
        { "expire", expire },
    };
}

QString SubscriptionInfo::toString() const
{
    return RecordText(u"SubscriptionInfo"_s)
        .field(u"upload", upload)
        .field(u"download", download)
        .field(u"total", total)
        .field(u"expire", expire)
        .str();
}

size_t qHash(const SubscriptionInfo &info, size_t seed)
{
    return recordHash(seed, info.upload, info.download, info.total, info.expire);
}
