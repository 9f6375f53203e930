#pragma once

#include <QString>

#include <functional>
#include <optional>

/// The rules by which locale names ("en_US", "zh-Hant", "zh_CN") are
/// compared and matched to catalogs.
namespace LocaleNames
{
    /// Canonical form: names shorter than five characters stay as they are;
    /// otherwise a "-" or "_" at the third, else the fourth, position becomes
    /// "_" and a part after it of at most three characters is upper-cased
    /// ("en-us" gives "en_US"; "zh_Hant" stays).
    QString canonicalized(const QString &name);

    /// The language part: the part before the separator, lower-cased; a name
    /// without separator is lower-cased when shorter than four characters.
    QString languagePart(const QString &name);

    /// The other code of the pairs "iw"/"he", "fil"/"tl", "id"/"in",
    /// "no"/"nb"; any other name unchanged.
    QString swapDeprecated(const QString &name);

    /// The first of these names that `exists` accepts: the name itself, its
    /// canonical form, its language part, the deprecated swaps of the name,
    /// of its language part and of its canonical form, then "fallback".
    std::optional<QString> verified(const QString &name, const std::function<bool(const QString &)> &exists);
}
