/*
 * Turns a Locale into a canonical name, registers its catalog with Messages and makes the name
 * current; the objects returned are empty handles on that shared state.
 */
#include "l10n/AppLocalizations.h"

#include <atomic>

#include "l10n/LocaleNames.h"
#include "l10n/Messages.h"

namespace
{
    std::atomic<bool> g_loaded = false;
}

AppLocalizations AppLocalizations::load(const Locale &locale)
{
    const QString name = LocaleNames::canonicalized(locale.toString());
    Messages::initializeMessages(name);
    Messages::setCurrentLocaleName(name);
    // Set last, so that hasCurrent turns true only after the name is in place.
    g_loaded = true;
    return AppLocalizations();
}

AppLocalizations AppLocalizations::current()
{
    Q_ASSERT_X(hasCurrent(), "AppLocalizations::current", "no language loaded yet");
    return AppLocalizations();
}

bool AppLocalizations::hasCurrent()
{
    return g_loaded;
}
