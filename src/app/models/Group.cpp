/*
 * Decodes the proxy groups the core reports and decides which member to show as selected. One
 * field table drives JSON, text form and hash, so its order is also that of the printed fields;
 * only the type needs its own decoder.
 */
#include "models/Group.h"

#include <algorithm>

#include "models/FieldTable.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Any spelling the group-type parser knows ("URLTest", "url-test").
    struct GroupTypeCodec : FieldCodec<GroupType>
    {
        static GroupType decode(const Json &value, std::string_view key)
        {
            const QString text = JsonValue::text(value, key);
            const auto type = groupTypeParse(text);
            // This relies on fail() not returning, since type is dereferenced next.
            if (!type)
                JsonValue::fail(key, u"no such group type: "_s + text);
            return *type;
        }
    };

    constexpr auto groupFields
        = std::tuple(field<GroupTypeCodec>(&Group::type, "type", FieldPresence::required), field(&Group::all, "all"),
            field(&Group::now, "now"), field(&Group::hidden, "hidden"), field(&Group::testUrl, "testUrl"),
            field(&Group::icon, "icon"), field(&Group::name, "name", FieldPresence::required));
}

MELVORA_RECORD_JSON(Group, groupFields)
MELVORA_RECORD_TEXT_AND_HASH(Group, groupFields)

QString Group::getCurrentSelectedName(const QString &proposedName) const
{
    const QString current = now.value_or(QString());
    if (isComputedSelected(type))
        return current.isEmpty() ? proposedName : current;
    if (proposedName.isEmpty())
        return current;
    // With no members listed, the remembered name cannot be checked, so it is kept.
    if (all.isEmpty())
        return proposedName;
    const bool isMember = std::any_of(all.begin(), all.end(), [&](const Proxy &p) { return p.name == proposedName; });
    // With members A and B and now = A, a remembered B is shown, while a vanished C falls back to
    // A.
    return isMember ? proposedName : current;
}

std::optional<Group> GroupsExt::getGroup(const QList<Group> &groups, const QString &groupName)
{
    const auto it = std::find_if(groups.cbegin(), groups.cend(), [&](const Group &g) { return g.name == groupName; });
    return it == groups.cend() ? std::nullopt : std::optional(*it);
}
