/*
 * Decodes a proxy group through the shared field table, then draws a new id only when the JSON has
 * no "id" key, so a group that brings its own id uses none up; the same table drives writing, text
 * and hash.
 */
#include "models/ProxyGroup.h"

#include "common/Snowflake.h"
#include "models/ProxyGroupFields.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

tl::expected<GroupType, QString> ProxyGroupTypeCodec::fromColumnForm(const QString &text)
{
    const auto type = groupTypeParse(text);
    if (!type)
        return tl::unexpected(u"unknown group type \"%1\""_s.arg(text));
    return *type;
}

tl::expected<ProxyGroup, QString> ProxyGroup::fromJson(const Json &json, Snowflake &ids)
{
    return decodeJson([&] {
        ProxyGroup group = FieldTable::fromJson<ProxyGroup>(json, proxyGroupFields);
        if (!JsonFields(json).find("id"))
            group.id = GroupId(ids.id());
        return group;
    });
}

MELVORA_RECORD_TO_JSON(ProxyGroup, proxyGroupFields)

MELVORA_RECORD_TEXT_AND_HASH(ProxyGroup, proxyGroupFields)
