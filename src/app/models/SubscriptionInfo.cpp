/*
 * Turns a quota header into four numbers: it is split at ";" and "=", collected by key, then
 * checked as a whole by isPlausible before it is returned. JSON, text and hash come from one field
 * table.
 */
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
        const QStringList pieces = part.split(u'=');
        // Many servers end the header with ";"; a part without "=" carries nothing.
        if (pieces.size() < 2)
            continue;
        // Lower-casing the key lets "Total = 3" meet the lower-case lookups below.
        const QString key = pieces.at(0).trimmed().toLower();
        bool ok = false;
        const qint64 value = pieces.at(1).trimmed().toLongLong(&ok, 10);
        // The last part with a key wins, even a bad one: "total=5; total=x" drops the 5 and leaves
        // total at 0.
        if (ok)
            values.insert(key, value);
        else
            values.remove(key);
    }
    const SubscriptionInfo info {
        .upload = values.value(u"upload"_s),
        .download = values.value(u"download"_s),
        .total = values.value(u"total"_s),
        .expire = values.value(u"expire"_s),
    };
    // One bad value discards all four: "upload=1; total=-1" gives zeros, not upload 1.
    return info.isPlausible() ? info : SubscriptionInfo {};
}

bool SubscriptionInfo::isPlausible() const
{
    const auto bytes = [](qint64 value) { return value >= 0 && value <= maxBytes; };
    return bytes(upload) && bytes(download) && bytes(total) && expire >= 0 && expire <= maxExpire;
}

namespace
{
    const auto subscriptionInfoFields
        = std::tuple(field(&SubscriptionInfo::upload, "upload"), field(&SubscriptionInfo::download, "download"),
            field(&SubscriptionInfo::total, "total"), field(&SubscriptionInfo::expire, "expire"));
}

MELVORA_RECORD_JSON(SubscriptionInfo, subscriptionInfoFields)
MELVORA_RECORD_TEXT_AND_HASH(SubscriptionInfo, subscriptionInfoFields)
