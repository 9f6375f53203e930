#pragma once

#include <QList>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "enum/Enums.h"
#include "models/Proxy.h"
#include "models/Shared.h"
#include "json/JsonFwd.h"

/// One proxy group the core reports, with its members.
struct Group
{
    GroupType type = GroupType::Selector;
    /// Members in the core's order.
    SharedList<Proxy> all;
    /// The member the core currently uses.
    std::optional<QString> now;
    std::optional<bool> hidden;
    /// The group's own latency-test address.
    std::optional<QString> testUrl;
    /// The group's icon as the configuration gives it; empty for none.
    QString icon;
    QString name;

    /// "type" (any spelling the group-type parser knows) and "name" are
    /// required; "all" must be an array of proxy objects.
    [[nodiscard]] static tl::expected<Group, QString> fromJson(const Json &json);
    /// All seven keys; the type as the core writes it ("url-test").
    [[nodiscard]] Json toJson() const;

    /// The member to show as selected, given the one the client remembers:
    /// the core's choice for url-test and fallback groups, otherwise the
    /// remembered one while it is still a member.
    [[nodiscard]] QString getCurrentSelectedName(const QString &proposedName) const;

    [[nodiscard]] QString toString() const;
    bool operator==(const Group &) const = default;
};

size_t qHash(const Group &group, size_t seed = 0);

namespace GroupsExt
{
    /// The first group with that name, or nothing.
    [[nodiscard]] std::optional<Group> getGroup(const QList<Group> &groups, const QString &groupName);
}
