#include "models/Group.h"

#include <algorithm>

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

namespace
{
    GroupType groupType(const JsonFields &fields)
    {
        const QString text = fields.requiredText("type");
        const auto type = groupTypeParse(text);
        if (!type)
            JsonValue::fail("type", u"no such group type: "_s + text);
        return *type;
    }

    QList<Proxy> members(const JsonFields &fields)
    {
        QList<Proxy> proxies;
        const Json *value = fields.find("all");
        if (!value)
            return proxies;
        if (!value->is_array())
            JsonValue::wrongType("all", "array", *value);
        proxies.reserve(static_cast<qsizetype>(value->size()));
        for (std::size_t i = 0; i < value->size(); ++i) {
            const Json &item = (*value)[i];
            const QString path = u"all["_s + QString::number(i) + u']';
            if (!item.is_object())
                JsonValue::fail(path.toStdString(), u"expected object, got "_s + QLatin1StringView(item.type_name()));
            proxies.append(requireDecoded(Proxy::fromJson(item), path));
        }
        return proxies;
    }
}

tl::expected<Group, QString> Group::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        Group group;
        group.type = groupType(fields);
        group.all = members(fields);
        group.now = fields.optionalText("now");
        group.hidden = fields.optionalBoolean("hidden");
        group.testUrl = fields.optionalText("testUrl");
        group.icon = fields.text("icon", QString());
        group.name = fields.requiredText("name");
        return group;
    });
}

Json Group::toJson() const
{
    Json members = Json::array();
    for (const Proxy &proxy : all)
        members.push_back(proxy.toJson());
    return Json {
        { "type", type },
        { "all", std::move(members) },
        { "now", jsonOrNull(now) },
        { "hidden", jsonOrNull(hidden) },
        { "testUrl", jsonOrNull(testUrl) },
        { "icon", icon },
        { "name", name },
    };
}

QString Group::getCurrentSelectedName(const QString &proposedName) const
{
    const QString current = now.value_or(QString());
    if (isComputedSelected(type))
        return current.isEmpty() ? proposedName : current;
    if (proposedName.isEmpty())
        return current;
    if (all.isEmpty())
        return proposedName;
    const bool isMember = std::any_of(all.begin(), all.end(), [&](const Proxy &p) { return p.name == proposedName; });
    return isMember ? proposedName : current;
}

QString Group::toString() const
{
    return RecordText(u"Group"_s)
        .field(u"type", type)
        .field(u"all", all)
        .field(u"now", now)
        .field(u"hidden", hidden)
        .field(u"testUrl", testUrl)
        .field(u"icon", icon)
        .field(u"name", name)
        .str();
}

size_t qHash(const Group &group, size_t seed)
{
    return recordHash(seed, group.type, group.all, group.now, group.hidden, group.testUrl, group.icon, group.name);
}

std::optional<Group> GroupsExt::getGroup(const QList<Group> &groups, const QString &groupName)
{
    const auto it = std::find_if(groups.cbegin(), groups.cend(), [&](const Group &g) { return g.name == groupName; });
    return it == groups.cend() ? std::nullopt : std::optional(*it);
}
