/*
 * Keeps the registered catalogs and the current locale name for the whole process and answers
 * message lookups from them. initializeMessages takes a catalog from the source into the registry;
 * lookup and plural then match the current name against the registry and fall back to the caller's
 * English text. All of this lives in one State behind one mutex. Functions ending in Locked expect
 * the caller to hold it, and as QMutex is not recursive here, they must not call the public
 * functions, which lock it themselves.
 */
#include "l10n/Messages.h"

#include <QHash>
#include <QMutex>

#include "l10n/LocaleNames.h"
#include "l10n/generated/AppCatalogs.h"

using namespace Qt::StringLiterals;

namespace
{
    const QString kEnglishRules = u"en"_s;

    struct State
    {
        QMutex mutex;
        Messages::CatalogSource source = AppCatalogs::source();
        std::optional<QString> currentLocaleName;
        // Created by the first successful initializeMessages; until then every
        // lookup answers with the caller's text.
        std::optional<QHash<QString, const MessageLookup *>> registry;
        // One-entry cache of the last name looked up and the catalog it gave.
        std::optional<QString> lastName;
        // Null is a cached answer too: the last name had no catalog.
        const MessageLookup *lastCatalog = nullptr;
    };

    State &state()
    {
        // Built on first use, which C++ keeps to a single construction even when several threads
        // arrive together.
        static State s;
        return s;
    }

    QString currentLocaleNameLocked(State &s)
    {
        if (!s.currentLocaleName)
            s.currentLocaleName = u"en_US"_s;
        return *s.currentLocaleName;
    }

    const MessageLookup *catalogForLocked(State &s, const QString &name)
    {
        if (!s.registry)
            return nullptr;
        if (s.lastName == name)
            return s.lastCatalog;
        const auto &registry = *s.registry;
        const std::optional<QString> found
            = LocaleNames::verified(name, [&](const QString &candidate) { return registry.contains(candidate); });
        s.lastName = name;
        s.lastCatalog = found ? registry.value(*found) : nullptr;
        return s.lastCatalog;
    }

    const MessageLookup *currentCatalog()
    {
        State &s = state();
        const QMutexLocker locker(&s.mutex);
        // The callers use the pointer after the lock is released, so a catalog has to outlive its
        // registration.
        return catalogForLocked(s, currentLocaleNameLocked(s));
    }

    const MessageLookup *findCatalogLocked(State &s, const QString &name)
    {
        // This runs with the mutex held, so the find of a source must not call back into Messages.
        const auto find = s.source.find;
        const std::optional<QString> found
            = LocaleNames::verified(name, [&](const QString &candidate) { return find(candidate) != nullptr; });
        return found ? find(*found) : nullptr;
    }
}

QString Messages::currentLocaleName()
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    return currentLocaleNameLocked(s);
}

void Messages::setCurrentLocaleName(const QString &name)
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    s.currentLocaleName = name;
}

QString Messages::lookup(const QString &text, const QString &key, MessageArgs args)
{
    const MessageLookup *catalog = currentCatalog();
    if (!catalog)
        return text;
    const MessageLookup::Entry *entry = catalog->find(key.isEmpty() ? text : key);
    if (!entry)
        return text;
    // Catalog entries are immutable, so they are evaluated outside the lock.
    return entry->evaluate(args).value_or(text);
}

QString Messages::lookupComputed(const QString &key)
{
    return lookup(key);
}

QString Messages::plural(double count, const PluralForms &englishForms, const QString &key, MessageArgs args)
{
    // The count is not passed to the entry, so a catalog's plural function has to get its number
    // from args. An entry that refuses the args falls through to the English forms.
    if (const MessageLookup *catalog = currentCatalog()) {
        if (const MessageLookup::Entry *entry = catalog->find(key)) {
            if (std::optional<QString> message = entry->evaluate(args))
                return *message;
        }
    }
    // The fallback forms are English, so English rules choose among them.
    return selectPlural(count, englishForms, kEnglishRules);
}

bool Messages::isRegistered(const QString &name)
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    return s.registry && s.registry->contains(name);
}

const MessageLookup *Messages::registeredCatalog(const QString &name)
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    return catalogForLocked(s, name);
}

bool Messages::initializeMessages(const QString &localeName)
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    // If the source lists "ja" but not "ja_JP", loading "ja_JP" registers "ja"; the current name
    // stays "ja_JP" and later lookups reach the catalog through its language part.
    const QStringList &available = s.source.names;
    const std::optional<QString> name
        = LocaleNames::verified(localeName, [&](const QString &candidate) { return available.contains(candidate); });
    if (!name)
        return false;

    if (!s.registry)
        s.registry.emplace();
    if (s.registry->contains(*name))
        return true;
    const QString canonical = LocaleNames::canonicalized(*name);
    if (const MessageLookup *catalog = findCatalogLocked(s, canonical)) {
        s.registry->insert(*name, catalog);
        s.registry->insert(canonical, catalog);
    }
    // A name looked up before this registration may now find a catalog.
    s.lastName.reset();
    s.lastCatalog = nullptr;
    return true;
}

void Messages::resetForTesting(const std::optional<CatalogSource> &source)
{
    State &s = state();
    const QMutexLocker locker(&s.mutex);
    s.source = source.value_or(AppCatalogs::source());
    s.currentLocaleName.reset();
    s.registry.reset();
    // The cache goes with the registry, or a name looked up before would still give a catalog of
    // the old source.
    s.lastName.reset();
    s.lastCatalog = nullptr;
}
