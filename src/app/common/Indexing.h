#pragma once

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <optional>

/// Fractional order keys: texts that sort in list order by plain code-unit
/// comparison, so moving one row rewrites only its own key.
///
/// A key is an integer part (a head letter that fixes its length, then base-62
/// digits) followed by an optional fraction without trailing zeros.
class Indexing final
{
public:
    Indexing() = delete;

    /// A key strictly between `lower` and `upper`; an absent bound is open.
    /// Both absent give "a0". Fails with the reason when a key is malformed or
    /// `lower` is not below `upper`.
    [[nodiscard]] static tl::expected<QString, QString> generateKeyBetween(
        const std::optional<QString> &lower, const std::optional<QString> &upper);

    /// `count` ascending keys for a whole list: "a0", then each next integer.
    /// Empty for a count of 0 or less.
    [[nodiscard]] static QStringList generateNKeysBetween(int count);
};
