#pragma once

#include <QString>

#include "l10n/Locale.h"

/// Every text the client shows, one accessor per message key, in the
/// language loaded last. The accessors are generated from the catalogs; each
/// one carries its English text as the fallback. Instances hold no state:
/// all of them show the texts of the current language.
class AppLocalizations final
{
public:
    /// Loads the language of `locale` (registering its catalog when one
    /// exists; otherwise texts stay English), makes its name the current
    /// locale name and returns the new current instance.
    static AppLocalizations load(const Locale &locale);

    /// The instance of the last load. Only valid once a load has happened.
    static AppLocalizations current();
    static bool hasCurrent();

#include "l10n/generated/AppLocalizationsAccessors.inc"
};
