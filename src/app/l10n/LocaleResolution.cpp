/*
 * Indexes the supported locales by five kinds of key, then walks the preferred ones in order,
 * trying each from the strictest key to the loosest. A full match, or one on language plus script
 * or country, returns at once, while a language-only match may be held for one more round and a
 * country-only match until the walk ends. When nothing fits, or nothing is preferred, the first
 * supported locale is the answer, so that list must not be empty.
 */
#include "l10n/LocaleResolution.h"

#include <QHash>

#include <optional>

Locale resolveLocale(const QList<Locale> &preferred, const QList<Locale> &supported)
{
    Q_ASSERT(!supported.isEmpty());
    if (preferred.isEmpty())
        return supported.first();

    // First supported locale per kind of key, so list order decides ties.
    QHash<QString, Locale> byAll;
    QHash<QString, Locale> byLanguageAndScript;
    QHash<QString, Locale> byLanguageAndCountry;
    QHash<QString, Locale> byLanguage;
    QHash<QString, Locale> byCountry;
    const auto keep = [](QHash<QString, Locale> &map, const QString &key, const Locale &locale) {
        if (!map.contains(key))
            map.insert(key, locale);
    };
    // The separator keeps the parts apart, so that different splits of the same letters cannot
    // give one key.
    const auto key = [](const QString &a, const QString &b = {}, const QString &c = {}) -> QString {
        return a + u'|' + b + u'|' + c;
    };
    for (const Locale &locale : supported) {
        keep(byAll, key(locale.languageCode(), locale.scriptCode(), locale.countryCode()), locale);
        keep(byLanguageAndScript, key(locale.languageCode(), locale.scriptCode()), locale);
        keep(byLanguageAndCountry, key(locale.languageCode(), locale.countryCode()), locale);
        keep(byLanguage, locale.languageCode(), locale);
        if (!locale.countryCode().isEmpty())
            keep(byCountry, locale.countryCode(), locale);
    }

    std::optional<Locale> languageMatch;
    std::optional<Locale> countryMatch;
    for (qsizetype i = 0; i < preferred.size(); ++i) {
        const Locale &user = preferred.at(i);
        if (const auto it = byAll.constFind(key(user.languageCode(), user.scriptCode(), user.countryCode()));
            it != byAll.cend())
            return it.value();
        // Supported locales without a script are stored here under an empty one; this test keeps a
        // user locale without a script from matching them too early.
        if (!user.scriptCode().isEmpty()) {
            if (const auto it = byLanguageAndScript.constFind(key(user.languageCode(), user.scriptCode()));
                it != byLanguageAndScript.cend())
                return it.value();
        }
        if (!user.countryCode().isEmpty()) {
            if (const auto it = byLanguageAndCountry.constFind(key(user.languageCode(), user.countryCode()));
                it != byLanguageAndCountry.cend())
                return it.value();
        }
        // A language-only match of an earlier locale beats anything weaker here.
        if (languageMatch)
            return *languageMatch;
        if (const auto it = byLanguage.constFind(user.languageCode()); it != byLanguage.cend()) {
            languageMatch = it.value();
            // The first preferred locale is usually the one that matters, but when
            // the next one has the same language it may match better: wait for it.
            const bool nextSameLanguage
                = i + 1 < preferred.size() && preferred.at(i + 1).languageCode() == user.languageCode();
            // With the app's own list, zh_SG followed by zh_Hant holds zh_CN in the first round
            // and returns zh_Hant, an exact match, in the second. A language match found after the
            // first entry also waits one round.
            if (i == 0 && !nextSameLanguage)
                return *languageMatch;
        }
        // For example ug_CN gives zh_CN, unless a later preferred locale finds a better match.
        if (!countryMatch && !user.countryCode().isEmpty()) {
            if (const auto it = byCountry.constFind(user.countryCode()); it != byCountry.cend())
                countryMatch = it.value();
        }
    }
    if (languageMatch)
        return *languageMatch;
    if (countryMatch)
        return *countryMatch;
    return supported.first();
}
