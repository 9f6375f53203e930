/*
 * Chooses the plural form of a text for a number. selectPlural first honours forms given for
 * exactly 0, 1 or 2, then asks pluralCategory, which has ICU apply the locale's rules. rulesFor
 * keeps the ICU rule objects in a cache guarded by its own mutex. A missing form ends at other,
 * the one form that has to be present.
 */
#include "l10n/PluralRules.h"

#include <QHash>
#include <QMutex>

#include <cmath>
#include <limits>
#include <memory>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

namespace
{
    // ICU rule objects are costly to build and safe to share for const use.
    std::shared_ptr<const icu::PluralRules> rulesFor(const QString &localeName)
    {
        static QMutex mutex;
        static QHash<QString, std::shared_ptr<const icu::PluralRules>> cache;
        const QMutexLocker locker(&mutex);
        if (const auto it = cache.constFind(localeName); it != cache.cend())
            return it.value();
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale locale(localeName.toLatin1().constData());
        std::shared_ptr<const icu::PluralRules> rules(icu::PluralRules::forLocale(locale, status));
        // The null is cached as well, so a locale that failed is not tried again and
        // pluralCategory answers other for it.
        if (U_FAILURE(status))
            rules.reset();
        cache.insert(localeName, rules);
        return rules;
    }

    PluralCategory categoryFromKeyword(const icu::UnicodeString &keyword)
    {
        if (keyword == icu::UnicodeString(u"zero"))
            return PluralCategory::zero;
        if (keyword == icu::UnicodeString(u"one"))
            return PluralCategory::one;
        if (keyword == icu::UnicodeString(u"two"))
            return PluralCategory::two;
        if (keyword == icu::UnicodeString(u"few"))
            return PluralCategory::few;
        if (keyword == icu::UnicodeString(u"many"))
            return PluralCategory::many;
        return PluralCategory::other;
    }
}

PluralCategory pluralCategory(double count, const QString &localeName)
{
    const auto rules = rulesFor(localeName);
    if (!rules)
        return PluralCategory::other;
    // An integral count is a whole number with no visible fraction digits,
    // which the rules treat differently from, say, 1.5.
    const bool integral = std::isfinite(count) && std::trunc(count) == count;
    // Converting a double outside the int32_t range is undefined, so 3000000000 goes to ICU as a
    // double, while 1.0 goes as the integer 1.
    const bool fitsInt = integral && std::abs(count) <= std::numeric_limits<int32_t>::max();
    return categoryFromKeyword(fitsInt ? rules->select(static_cast<int32_t>(count)) : rules->select(count));
}

QString selectPlural(double count, const PluralForms &forms, const QString &localeName)
{
    // English rules put 0 in other, so without this step a zero text such as "No files" would not
    // show.
    if (count == 0 && forms.zero)
        return *forms.zero;
    if (count == 1 && forms.one)
        return *forms.one;
    if (count == 2 && forms.two)
        return *forms.two;

    // A category can cover more numbers than its name says: in Russian 21 is one and 22 is few.
    switch (pluralCategory(count, localeName)) {
    case PluralCategory::zero:
        return forms.zero.value_or(forms.other);
    case PluralCategory::one:
        return forms.one.value_or(forms.other);
    case PluralCategory::two:
        return forms.two ? *forms.two : forms.few.value_or(forms.other);
    case PluralCategory::few:
        return forms.few.value_or(forms.other);
    case PluralCategory::many:
        return forms.many.value_or(forms.other);
    case PluralCategory::other:
        break;
    }
    return forms.other;
}
