#include "models/Profile.h"

#include <algorithm>

#include "common/Snowflake.h"
#include "common/StringExt.h"
#include "common/Utils.h"
#include "models/EnumChoice.h"
#include "models/IsoDateTime.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    TextSet textSet(const JsonFields &fields, std::string_view key)
    {
        TextSet set;
        const Json *value = fields.find(key);
        if (!value)
            return set;
        const QStringList items = JsonValue::textList(*value, key);
        for (const QString &item : items)
            set.insert(item);
        return set;
    }

    std::optional<SubscriptionInfo> readSubscriptionInfo(const JsonFields &fields, std::string_view key)
    {
        const Json *value = fields.find(key);
        if (!value)
            return std::nullopt;
        return requireDecoded(
            SubscriptionInfo::fromJson(*value), QString::fromLatin1(key.data(), qsizetype(key.size())));
    }

    // Text form of a duration as hours:minutes:seconds.microseconds ("24:00:00.000000").
    QString durationText(std::chrono::microseconds duration)
    {
        const qint64 total = duration.count();
        const qint64 magnitude = total < 0 ? -total : total;
        const qint64 micros = magnitude % 1000000;
        const qint64 seconds = (magnitude / 1000000) % 60;
        const qint64 minutes = (magnitude / 60000000) % 60;
        const qint64 hours = magnitude / 3600000000LL;
        return (total < 0 ? u"-"_s : QString()) + QString::number(hours) + u':'
            + QStringLiteral("%1").arg(minutes, 2, 10, QLatin1Char('0')) + u':'
            + QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0')) + u'.'
            + QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
    }

    Json setJson(const TextSet &set)
    {
        Json array = Json::array();
        for (const QString &item : set)
            array.push_back(item);
        return array;
    }
}

Profile Profile::normal(const std::optional<QString> &label, const std::optional<QString> &url)
{
    Profile profile;
    profile.id = ProfileId(Snowflake::instance().id());
    profile.label = label.value_or(QString());
    profile.url = url.value_or(QString());
    profile.autoUpdateDuration = 24h;
    return profile;
}

tl::expected<Profile, QString> Profile::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        Profile profile;
        profile.id = fields.requiredId<ProfileId>("id");
        profile.label = fields.text("label", QString());
        profile.currentGroupName = fields.optionalText("currentGroupName");
        profile.url = fields.text("url", QString());
        profile.lastUpdateDate = fields.optionalDateTime("lastUpdateDate");
        profile.autoUpdateDuration = std::chrono::microseconds(fields.requiredInteger("autoUpdateDuration"));
        profile.subscriptionInfo = readSubscriptionInfo(fields, "subscriptionInfo");
        profile.autoUpdate = fields.boolean("autoUpdate", true);
        if (fields.find("selectedMap"))
            profile.selectedMap = fields.textMap("selectedMap", {});
        if (fields.find("unfoldSet"))
            profile.unfoldSet = textSet(fields, "unfoldSet");
        profile.overwriteType = enumChoice(fields, "overwriteType", OverwriteType::standard);
        profile.scriptId = fields.optionalId<ScriptId>("scriptId");
        profile.order = fields.optionalInteger("order");
        return profile;
    });
}

Json Profile::toJson() const
{
    return Json {
        { "id", id },
        { "label", label },
        { "currentGroupName", jsonOrNull(currentGroupName) },
        { "url", url },
        { "lastUpdateDate", lastUpdateDate ? Json(IsoDateTime::format(*lastUpdateDate)) : Json(nullptr) },
        { "autoUpdateDuration", static_cast<qint64>(autoUpdateDuration.count()) },
        { "subscriptionInfo", subscriptionInfo ? subscriptionInfo->toJson() : Json(nullptr) },
        { "autoUpdate", autoUpdate },
        { "selectedMap", ::toJson(*selectedMap) },
        { "unfoldSet", setJson(*unfoldSet) },
        { "overwriteType", overwriteType },
        { "scriptId", jsonOrNull(scriptId) },
        { "order", jsonOrNull(order) },
    };
}

QString Profile::realLabel() const
{
    return StringNullExt::takeFirstValid(label, { id.toString() });
}

QString Profile::toString() const
{
    return RecordText(u"Profile"_s)
        .field(u"id", id)
        .field(u"label", label)
        .field(u"currentGroupName", currentGroupName)
        .field(u"url", url)
        .field(u"lastUpdateDate", lastUpdateDate ? IsoDateTime::format(*lastUpdateDate) : u"null"_s)
        .field(u"autoUpdateDuration", durationText(autoUpdateDuration))
        .field(u"subscriptionInfo", subscriptionInfo)
        .field(u"autoUpdate", autoUpdate)
        .field(u"selectedMap", selectedMap)
        .field(u"unfoldSet", unfoldSet)
        .field(u"overwriteType", overwriteType)
        .field(u"scriptId", scriptId)
        .field(u"order", order)
        .str();
}

size_t qHash(const Profile &profile, size_t seed)
{
    return recordHash(seed, profile.id, profile.label, profile.currentGroupName, profile.url, profile.lastUpdateDate,
        static_cast<qint64>(profile.autoUpdateDuration.count()), profile.subscriptionInfo, profile.autoUpdate,
        profile.selectedMap, profile.unfoldSet, profile.overwriteType, profile.scriptId, profile.order);
}

std::optional<Profile> ProfilesExt::getProfile(const QList<Profile> &profiles, std::optional<ProfileId> id)
{
    if (!id)
        return std::nullopt;
    const auto it = std::find_if(profiles.cbegin(), profiles.cend(), [&](const Profile &p) { return p.id == *id; });
    return it == profiles.cend() ? std::nullopt : std::optional(*it);
}

Profile ProfilesExt::optimizeLabel(const QList<Profile> &profiles, const Profile &profile)
{
    QString label = profile.label;
    for (;;) {
        const QString candidate = StringNullExt::takeFirstValid(label, { profile.id.toString() });
        const bool clashes = std::any_of(profiles.cbegin(), profiles.cend(),
            [&](const Profile &other) { return other.id != profile.id && other.label == candidate; });
        if (!clashes)
            break;
        // Each round raises the trailing number, so this ends once the
        // candidate passes every numbered label in the list.
        label = Utils::getOverwriteLabel(candidate);
    }
    Profile result = profile;
    result.label = label;
    return result;
}
