#pragma once

#include <QString>

#include <optional>

#include "common/json/Json.h"
#include "database/ColumnValue.h"
#include "database/TableOps.h"
#include "enum/Enums.h"
#include "models/ProfileRuleLink.h"

class SqlRow;

/// One row of the profile_rule_mapping table; `id` is the link key.
struct RawProfileRuleLink
{
    QString id;
    std::optional<ProfileId> profileId;
    RuleId ruleId;
    std::optional<RuleScene> scene;
    std::optional<OrderKey> order;

    [[nodiscard]] static QString selectColumns();
    /// A scene text that names no scene fails the read.
    [[nodiscard]] static RawProfileRuleLink fromRow(const SqlRow &row);

    /// The field names as keys, the scene by its name; not stored anywhere.
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const RawProfileRuleLink &) const = default;
};

size_t qHash(const RawProfileRuleLink &row, size_t seed = 0);

/// The write record of the profile_rule_mapping table. The table keeps
/// SQLite's implicit rowid; nothing of ours sets it.
struct ProfileRuleLinksCompanion
{
    static const TableInfo table;

    ColumnValue<QString> id;
    ColumnValue<std::optional<ProfileId>> profileId;
    ColumnValue<RuleId> ruleId;
    ColumnValue<std::optional<RuleScene>> scene;
    ColumnValue<std::optional<OrderKey>> order;
    ColumnValue<qint64> rowid;

    /// The insert form: key and rule present, the others absent.
    [[nodiscard]] static ProfileRuleLinksCompanion insert(QString id, RuleId ruleId);

    [[nodiscard]] SqlColumns toColumns() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const ProfileRuleLinksCompanion &) const = default;
};

namespace RawProfileRuleLinkExt
{
    /// The link without its stored key, which is recomputed whenever the link is written.
    [[nodiscard]] ProfileRuleLink toLink(const RawProfileRuleLink &row);
}

namespace ProfileRuleLinksCompanionExt
{
    /// All five columns, keyed by the link key; `order`, when given, replaces the link's own.
    [[nodiscard]] ProfileRuleLinksCompanion toCompanion(
        const ProfileRuleLink &link, std::optional<OrderKey> order = std::nullopt);
}
