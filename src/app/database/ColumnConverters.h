#pragma once

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <optional>

#include "enum/Enums.h"
#include "models/OrderedMap.h"
#include "models/SubscriptionInfo.h"

/// Values SQLite has no type for, to and from their TEXT columns. JSON is
/// written compact, UTF-8 kept as it is. A text that cannot be decoded is an
/// error that fails the read; only the rule action falls back.
namespace ColumnConverters
{
    [[nodiscard]] QString stringSetToSql(const TextSet &set);
    [[nodiscard]] tl::expected<TextSet, QString> stringSetFromSql(const QString &text);

    [[nodiscard]] QString stringMapToSql(const TextMap &map);
    [[nodiscard]] tl::expected<TextMap, QString> stringMapFromSql(const QString &text);

    [[nodiscard]] QString stringListToSql(const QStringList &list);
    [[nodiscard]] tl::expected<QStringList, QString> stringListFromSql(const QString &text);

    /// None is NULL.
    [[nodiscard]] std::optional<QString> subscriptionInfoToSql(const std::optional<SubscriptionInfo> &info);
    [[nodiscard]] tl::expected<std::optional<SubscriptionInfo>, QString> subscriptionInfoFromSql(
        const std::optional<QString> &text);

    /// The member's declared name; reading needs that exact name.
    template <AppEnum E> [[nodiscard]] QString enumToSql(E value)
    {
        return enumName(value);
    }

    template <AppEnum E> [[nodiscard]] tl::expected<E, QString> enumFromSql(const QString &text)
    {
        if (const auto value = enumFromName<E>(text))
            return *value;
        return tl::unexpected(QStringLiteral("unknown %1 name \"%2\"")
                                  .arg(QString::fromLatin1(EnumTraits<E>::typeName.data(),
                                           static_cast<qsizetype>(EnumTraits<E>::typeName.size())),
                                      text));
    }

    /// The name ("DOMAIN_SUFFIX"), not the core keyword.
    [[nodiscard]] QString ruleActionToSql(RuleAction action);
    /// The name or the core keyword; anything else reads as DOMAIN.
    [[nodiscard]] RuleAction ruleActionFromSql(const QString &text);
}
