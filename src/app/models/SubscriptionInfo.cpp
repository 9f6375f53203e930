#include "models/SubscriptionInfo.h"

#include <QHash>
#include <QStringList>

#include "models/FieldTable.h"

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

namespace
{
    const auto subscriptionInfoFields
        = std::tuple(field(&SubscriptionInfo::upload, "upload"), field(&SubscriptionInfo::download, "download"),
            field(&SubscriptionInfo::total, "total"), field(&SubscriptionInfo::expire, "expire"));
}

MELVORA_RECORD_JSON(SubscriptionInfo, subscriptionInfoFields)
MELVORA_RECORD_TEXT_AND_HASH(SubscriptionInfo, subscriptionInfoFields)
