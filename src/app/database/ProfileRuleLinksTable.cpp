#include "database/ProfileRuleLinksTable.h"

#include "database/ColumnConverters.h"
#include "database/Schema.h"
#include "database/SqlSession.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

const TableInfo ProfileRuleLinksCompanion::table {
    Tables::profileRuleLinks,
    { u"id"_s },
    { u"id"_s, u"rule_id"_s },
    { u"id"_s, u"rule_id"_s },
};

QString RawProfileRuleLink::selectColumns()
{
    return uR"(id, profile_id, rule_id, scene, "order")"_s;
}

RawProfileRuleLink RawProfileRuleLink::fromRow(const SqlRow &row)
{
    RawProfileRuleLink raw;
    raw.id = row.text(0);
    if (const auto profile = row.optInt64(1))
        raw.profileId = ProfileId(*profile);
    raw.ruleId = RuleId(row.int64(2));
    if (const auto scene = row.optText(3))
        raw.scene = orFail(ColumnConverters::enumFromSql<RuleScene>(*scene));
    if (auto order = row.optText(4))
        raw.order = OrderKey(std::move(*order));
    return raw;
}

Json RawProfileRuleLink::toJson() const
{
    return JsonObjectWriter(5)
        .add("id", id)
        .add("profileId", jsonOrNull(profileId))
        .add("ruleId", ruleId)
        .add("scene", scene ? Json(enumName(*scene)) : Json(nullptr))
        .add("order", jsonOrNull(order))
        .take();
}

QString RawProfileRuleLink::toString() const
{
    return RecordText(u"RawProfileRuleLink"_s)
        .field(u"id", id)
        .field(u"profileId", profileId)
        .field(u"ruleId", ruleId)
        .field(u"scene", scene)
        .field(u"order", order)
        .str();
}

size_t qHash(const RawProfileRuleLink &row, size_t seed)
{
    return recordHash(seed, row.id, row.profileId, row.ruleId, row.scene, row.order);
}

ProfileRuleLinksCompanion ProfileRuleLinksCompanion::insert(QString id, RuleId ruleId)
{
    ProfileRuleLinksCompanion companion;
    companion.id = std::move(id);
    companion.ruleId = ruleId;
    return companion;
}

SqlColumns ProfileRuleLinksCompanion::toColumns() const
{
    return ColumnBinder()
        .add(u"id"_s, id)
        .add(u"profile_id"_s, profileId)
        .add(u"rule_id"_s, ruleId)
        .add(u"scene"_s, scene,
            [](const std::optional<RuleScene> &value) {
                return ColumnBinder::sqlValue(
                    value ? std::optional(ColumnConverters::enumToSql(*value)) : std::optional<QString>());
            })
        .add(u"order"_s, order)
        .add(u"rowid"_s, rowid)
        .take();
}

QString ProfileRuleLinksCompanion::toString() const
{
    return RecordText(u"ProfileRuleLinksCompanion"_s)
        .field(u"id", id)
        .field(u"profileId", profileId)
        .field(u"ruleId", ruleId)
        .field(u"scene", scene)
        .field(u"order", order)
        .field(u"rowid", rowid)
        .str();
}

ProfileRuleLink RawProfileRuleLinkExt::toLink(const RawProfileRuleLink &row)
{
    return ProfileRuleLink { row.profileId, row.ruleId, row.scene, row.order };
}

ProfileRuleLinksCompanion ProfileRuleLinksCompanionExt::toCompanion(
    const ProfileRuleLink &link, std::optional<OrderKey> order)
{
    ProfileRuleLinksCompanion companion;
    companion.id = link.key();
    companion.profileId = link.profileId;
    companion.ruleId = link.ruleId;
    companion.scene = link.scene;
    companion.order = order ? std::move(order) : link.order;
    return companion;
}
