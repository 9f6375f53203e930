#pragma once

#include <QList>

#include "l10n/Locale.h"

/// Picks the supported locale that best serves the preferred locales (in
/// order of preference). Exact matches win; then language and script, then
/// language and country; a language-only match of the first preferred locale
/// is taken at once unless the next one has the same language; a country-only
/// match is the last resort before the first supported locale.
Locale resolveLocale(const QList<Locale> &preferred, const QList<Locale> &supported);
