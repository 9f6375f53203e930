/*
 * Looks up and edits the recorded proxy changes of a service, and converts all records to and from
 * the JSON of the journal. Writing puts out each key, with null for an absent optional value.
 * Reading demands each of those keys and throws at the first defect; `savedChangesFromJson` turns
 * the exception into an error text, so a caller gets either complete records or none. A change to
 * the layout has to be made in both directions.
 */
#include "proxy/MacosProxyRecords.h"
#include "json/Json.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace systemproxy
{
    namespace
    {
        // A journal with another version is refused and then set aside by `MacosProxy::load`.
        // Raising the number therefore gives up the pending restores in journals already written.
        constexpr int journalVersion = 1;

        Json endpointToJson(const MacosEndpoint &e)
        {
            return Json { { "authenticated", e.authenticated }, { "enabled", e.enabled }, { "port", e.port },
                { "server", e.server } };
        }

        // Throws on a missing key but returns a null value as it is, which lets callers tell
        // "absent" from "damaged". The test comes first because `operator[]` on a const object
        // must not be given a missing key. The reference points into `object`, which has to stay
        // alive.
        const Json &field(const Json &object, const char *key)
        {
            if (!object.is_object() || !object.contains(key))
                throw std::runtime_error(std::string("missing ") + key);
            return object[key];
        }

        // Strict about the type: 1 or "true" is refused, not converted.
        bool boolean(const Json &object, const char *key)
        {
            const Json &value = field(object, key);
            if (!value.is_boolean())
                throw std::runtime_error(std::string("not a boolean: ") + key);
            return value.get<bool>();
        }

        // One item that isn't a text fails the whole list. An empty array is valid and gives an
        // empty list, which is different from null, meaning no list recorded.
        QStringList textList(const Json &value)
        {
            if (!value.is_array())
                throw std::runtime_error("not a list of texts");
            QStringList list;
            for (const Json &item : value) {
                if (!item.is_string())
                    throw std::runtime_error("not a list of texts");
                list.append(item.get<QString>());
            }
            return list;
        }

        MacosEndpoint endpointFromJson(const Json &value)
        {
            MacosEndpoint e;
            e.authenticated = boolean(value, "authenticated");
            e.enabled = boolean(value, "enabled");
            const Json &port = field(value, "port");
            // The range is tested on 64 bits before the value is narrowed to `int`; otherwise
            // 4294967376 could pass as port 80. A fraction such as 80.5 fails the integer test.
            if (!port.is_number_integer() || port.get<qint64>() < 0 || port.get<qint64>() > 65535)
                throw std::runtime_error("bad port");
            e.port = port.get<int>();
            const Json &server = field(value, "server");
            if (!server.is_string())
                throw std::runtime_error("bad server");
            e.server = server.get<QString>();
            return e;
        }
    }

    // The stem that callers complete: "-get" + "webproxy" reads the web proxy, "-set" + "webproxy"
    // writes it, and a further "state" switches it on or off.
    QString networksetupWord(ProxyTypes kind)
    {
        switch (kind) {
        case ProxyTypes::http:
            return u"webproxy"_s;
        case ProxyTypes::https:
            return u"securewebproxy"_s;
        case ProxyTypes::socks:
            return u"socksfirewallproxy"_s;
        }
        return {};
    }

    bool MacosEndpoint::sameEndpoint(const MacosEndpoint &other) const
    {
        return server == other.server && port == other.port && authenticated == other.authenticated;
    }

    // Falls back to a default endpoint for a kind that wasn't read. `MacosProxy::start` fills in
    // all three kinds before it asks.
    MacosEndpoint MacosServiceReading::endpoint(ProxyTypes kind) const
    {
        for (const auto &[k, e] : endpoints)
            if (k == kind)
                return e;
        return {};
    }

    // Null when no change is recorded for the kind. The pointer goes into `endpoints` and may
    // dangle once an entry is added or removed.
    MacosEndpointChange *MacosServiceChanges::endpoint(ProxyTypes kind)
    {
        for (auto &[k, change] : endpoints)
            if (k == kind)
                return &change;
        return nullptr;
    }

    const MacosEndpointChange *MacosServiceChanges::endpoint(ProxyTypes kind) const
    {
        for (const auto &[k, change] : endpoints)
            if (k == kind)
                return &change;
        return nullptr;
    }

    // Keeps at most one change per kind. An existing one is replaced whole, including `pending`
    // and `restoreEnabled`, so a caller that wants to keep the old `before` must copy it into
    // `change` first.
    void MacosServiceChanges::setEndpoint(ProxyTypes kind, MacosEndpointChange change)
    {
        if (MacosEndpointChange *existing = endpoint(kind)) {
            *existing = std::move(change);
            return;
        }
        endpoints.append({ kind, std::move(change) });
    }

    // Does nothing if the kind has no entry. A stored `restoreEnabled` goes with the entry, so
    // `MacosProxy::start` no longer sees a begun restore for it.
    void MacosServiceChanges::forgetEndpoint(ProxyTypes kind)
    {
        endpoints.removeIf([kind](const auto &entry) { return entry.first == kind; });
    }

    Json savedChangesToJson(const MacosSavedChanges &saved)
    {
        Json services = Json::array();
        for (const auto &[name, changes] : saved) {
            Json endpoints = Json::array();
            for (const auto &[kind, change] : changes.endpoints) {
                // The kind is stored by name, so the journal doesn't depend on the numeric values
                // of the enum. The optional members are written as null when unset, since the
                // reader insists on the keys.
                endpoints.push_back(Json { { "kind", enumName(kind) }, { "before", endpointToJson(change.before) },
                    { "applied", endpointToJson(change.applied) },
                    { "pending", change.pending ? endpointToJson(*change.pending) : Json() },
                    { "restoreEnabled", change.restoreEnabled ? Json(*change.restoreEnabled) : Json() } });
            }
            // Stays null if no bypass change is recorded.
            Json bypass;
            if (changes.bypass)
                bypass = Json { { "applied", changes.bypass->applied }, { "before", changes.bypass->before } };
            services.push_back(
                Json { { "name", name }, { "endpoints", std::move(endpoints) }, { "bypass", std::move(bypass) },
                    { "pendingBypass", changes.pendingBypass ? Json(*changes.pendingBypass) : Json() } });
        }
        return Json { { "version", journalVersion }, { "services", std::move(services) } };
    }

    // Rebuilds the records in the order they were written. Any defect rejects the whole document,
    // because acting on part of it could lose settings still to be restored.
    tl::expected<MacosSavedChanges, QString> savedChangesFromJson(const Json &document)
    {
        try {
            // Compared as JSON values, so the text "1" is refused just like the number 2.
            if (field(document, "version") != Json(journalVersion))
                throw std::runtime_error("unknown version");
            const Json &services = field(document, "services");
            if (!services.is_array())
                throw std::runtime_error("services is not a list");
            MacosSavedChanges saved;
            for (const Json &service : services) {
                const Json &name = field(service, "name");
                if (!name.is_string())
                    throw std::runtime_error("bad service name");
                MacosServiceChanges changes;
                const Json &endpoints = field(service, "endpoints");
                if (!endpoints.is_array())
                    throw std::runtime_error("endpoints is not a list");
                for (const Json &entry : endpoints) {
                    const Json &kindName = field(entry, "kind");
                    // A kind that isn't a text and a name the enum doesn't know both end up empty
                    // and share the error below.
                    const auto kind = kindName.is_string() ? enumFromName<ProxyTypes>(kindName.get<QString>())
                                                           : std::optional<ProxyTypes>();
                    // A second entry for the same kind is refused too: lookups return the first
                    // match, so the other would never be used.
                    if (!kind || changes.endpoint(*kind))
                        throw std::runtime_error("bad kind");
                    MacosEndpointChange change;
                    change.before = endpointFromJson(field(entry, "before"));
                    change.applied = endpointFromJson(field(entry, "applied"));
                    // Null means that no earlier value was awaiting confirmation; a missing key is
                    // an error.
                    if (const Json &pending = field(entry, "pending"); !pending.is_null())
                        change.pending = endpointFromJson(pending);
                    if (const Json &restore = field(entry, "restoreEnabled"); !restore.is_null()) {
                        if (!restore.is_boolean())
                            throw std::runtime_error("bad restoreEnabled");
                        change.restoreEnabled = restore.get<bool>();
                    }
                    changes.endpoints.append({ *kind, change });
                }
                if (const Json &bypass = field(service, "bypass"); !bypass.is_null())
                    changes.bypass
                        = MacosBypassChange { textList(field(bypass, "applied")), textList(field(bypass, "before")) };
                if (const Json &pending = field(service, "pendingBypass"); !pending.is_null())
                    changes.pendingBypass = textList(pending);
                saved.append({ name.get<QString>(), std::move(changes) });
            }
            return saved;
        } catch (const std::exception &e) {
            // Also receives exceptions thrown by the JSON library itself. The records built so far
            // are discarded.
            return tl::unexpected(QString::fromUtf8(e.what()));
        }
    }
}
