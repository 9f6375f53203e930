#pragma once

#include <QString>

#include <optional>

enum class PluralCategory
{
    zero,
    one,
    two,
    few,
    many,
    other,
};

/// The forms of a plural message; `other` is always given.
struct PluralForms
{
    std::optional<QString> zero;
    std::optional<QString> one;
    std::optional<QString> two;
    std::optional<QString> few;
    std::optional<QString> many;
    QString other;

    bool operator==(const PluralForms &) const = default;
};

/// The CLDR plural category of `count` in the language of `localeName`
/// ("ru", "en_US", "zh_Hant"); a language without rules has only "other".
PluralCategory pluralCategory(double count, const QString &localeName);

/// Chooses the form for `count`: exactly 0, 1 and 2 take the zero, one and
/// two forms when given; otherwise the CLDR category of the language decides,
/// falling back to the nearest form given and finally to `other`.
QString selectPlural(double count, const PluralForms &forms, const QString &localeName);
