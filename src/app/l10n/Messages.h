#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

#include "l10n/MessageLookup.h"
#include "l10n/PluralRules.h"

/// The process-wide message facility: the registry of loaded catalogs, the
/// current locale name and the lookups every accessor of AppLocalizations
/// makes. Safe to use from any thread.
namespace Messages
{
    /// The compiled-in catalogs: their names and the one of each name.
    struct CatalogSource
    {
        QStringList names;
        const MessageLookup *(*find)(QStringView name) = nullptr;
    };

    /// The name of the last loaded language; "en_US" (and stored as such)
    /// when nothing was loaded yet.
    QString currentLocaleName();
    void setCurrentLocaleName(const QString &name);

    /// The message for `key` in the current language with `args` applied; the
    /// caller's `text` (its English message, arguments placed) when there is
    /// no catalog for the language, the catalog lacks the key or the entry
    /// does not take these arguments. An empty `key` looks up `text` itself.
    QString lookup(const QString &text, const QString &key = {}, MessageArgs args = {});

    /// Lookup by a key built at run time: the key is also the fallback text.
    /// A key naming a message with parameters gives the key.
    QString lookupComputed(const QString &key);

    /// The plural message for `key`: the current catalog's own entry applied
    /// to `args` when it has one, else the form of `englishForms` for `count`.
    QString plural(double count, const PluralForms &englishForms, const QString &key, MessageArgs args);

    /// Whether the registry holds a catalog under exactly this name.
    bool isRegistered(const QString &name);

    /// The catalog the registry gives for `name` by the usual name matching.
    const MessageLookup *registeredCatalog(const QString &name);

    /// Registers the compiled-in catalog that serves `localeName` (matched by
    /// canonical form, language part and old/new code pairs) under the name
    /// found and its canonical form. True when one was found.
    bool initializeMessages(const QString &localeName);

    /// Forgets every registration and the current locale name, and takes
    /// catalogs from `source` (the compiled-in ones when not given). For tests.
    void resetForTesting(const std::optional<CatalogSource> &source = std::nullopt);
}

/// See Messages::initializeMessages.
inline bool initializeMessages(const QString &localeName)
{
    return Messages::initializeMessages(localeName);
}
