/*
 * Normalises locale names and searches for the one a catalog goes by. verified drives the rest: it
 * tries the name as given, then shapes derived from it by canonicalized, languagePart and
 * swapDeprecated, and stops at the first one its callback accepts. The helpers work on plain text
 * and check no code against a list of real languages.
 */
#include "l10n/LocaleNames.h"

#include <QLatin1StringView>

#include <utility>

using namespace Qt::StringLiterals;

namespace
{
    qsizetype separatorIndex(const QString &name)
    {
        const auto isSeparator = [](QChar c) { return c == u'-' || c == u'_'; };
        // The size tests keep at(2) and at(3) inside the name. Only these two positions count, so
        // a name with a longer language code is taken as having no separator.
        if (name.size() < 3)
            return -1;
        if (isSeparator(name.at(2)))
            return 2;
        if (name.size() < 4)
            return -1;
        if (isSeparator(name.at(3)))
            return 3;
        return -1;
    }
}

QString LocaleNames::canonicalized(const QString &name)
{
    if (name.size() < 5)
        return name;
    const qsizetype separator = separatorIndex(name);
    if (separator < 0)
        return name;
    const QString language = name.left(separator);
    QString region = name.mid(separator + 1);
    // Longer parts are something odd (a script with a region...): left alone.
    if (region.size() <= 3)
        region = region.toUpper();
    return language + u'_' + region;
}

QString LocaleNames::languagePart(const QString &name)
{
    if (name.size() < 2)
        return name;
    const qsizetype separator = separatorIndex(name);
    if (separator < 0)
        return name.size() < 4 ? name.toLower() : name;
    return name.left(separator).toLower();
}

QString LocaleNames::swapDeprecated(const QString &name)
{
    // Each pair swaps both ways.
    static const std::pair<QLatin1StringView, QLatin1StringView> pairs[] = {
        { "iw"_L1, "he"_L1 },
        { "fil"_L1, "tl"_L1 },
        { "id"_L1, "in"_L1 },
        { "no"_L1, "nb"_L1 },
    };
    for (const auto &[one, other] : pairs) {
        if (name == one)
            return other;
        if (name == other)
            return one;
    }
    return name;
}

std::optional<QString> LocaleNames::verified(const QString &name, const std::function<bool(const QString &)> &exists)
{
    if (exists(name))
        return name;
    const QString canonical = canonicalized(name);
    const QString language = languagePart(name);
    // For "iw_IL" the language part gives "iw" and its swap gives "he"; swapping the full name
    // changes nothing, since swapDeprecated matches whole names only. Such repeats just cost
    // another call of exists.
    const QString candidates[] = {
        canonical,
        language,
        swapDeprecated(name),
        swapDeprecated(language),
        swapDeprecated(canonical),
        u"fallback"_s,
    };
    for (const QString &candidate : candidates) {
        if (exists(candidate))
            return candidate;
    }
    return std::nullopt;
}
