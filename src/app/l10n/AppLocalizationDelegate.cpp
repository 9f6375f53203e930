/*
 * Offers a fixed list of five locales, tests a language against it and hands loading on to
 * AppLocalizations, which keeps the loaded language in process-wide state.
 */
#include "l10n/AppLocalizationDelegate.h"

#include <algorithm>

using namespace Qt::StringLiterals;

const QList<Locale> &AppLocalizationDelegate::supportedLocales()
{
    // A bare "zh" matches both Chinese entries by language alone, so resolveLocale gives zh_CN,
    // the earlier one.
    static const QList<Locale> locales = {
        Locale(u"en"_s),
        Locale(u"ja"_s),
        Locale(u"ru"_s),
        Locale(u"zh"_s, {}, u"CN"_s),
        Locale(u"zh"_s, u"Hant"_s),
    };
    return locales;
}

bool AppLocalizationDelegate::isSupported(const Locale &locale) const
{
    const QList<Locale> &supported = supportedLocales();
    return std::any_of(
        supported.begin(), supported.end(), [&](const Locale &s) { return s.languageCode() == locale.languageCode(); });
}

AppLocalizations AppLocalizationDelegate::load(const Locale &locale) const
{
    return AppLocalizations::load(locale);
}

bool AppLocalizationDelegate::shouldReload(const AppLocalizationDelegate &) const
{
    return false;
}
