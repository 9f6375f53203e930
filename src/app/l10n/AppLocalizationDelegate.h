#pragma once

#include <QList>

#include "l10n/AppLocalizations.h"
#include "l10n/Locale.h"

/// How the localization scope loads AppLocalizations: which locales exist
/// and how one is loaded.
class AppLocalizationDelegate final
{
public:
    /// en, ja, ru, zh_CN, zh_Hant, in this order (the order breaks ties).
    static const QList<Locale> &supportedLocales();

    /// True when a supported locale has the same language; script and
    /// country do not matter.
    bool isSupported(const Locale &locale) const;

    AppLocalizations load(const Locale &locale) const;

    /// Never: loading again only happens when the resolved locale changes.
    bool shouldReload(const AppLocalizationDelegate &previous) const;
};
