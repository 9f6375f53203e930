/*
 * Runs `networksetup` commands that point the proxies and bypass lists of macOS network services
 * at a local port, and later puts the earlier values back. `start` reads the enabled services
 * first, then takes each setting in turn: record old and new value, save the journal, run the
 * command, read the result back. `stop` walks the records in `m_saved`, restores the settings that
 * still hold a recorded value, and forgets each one that is settled. `m_saved` is the state they
 * share, and `persist` mirrors it to disk. Pointers into it are looked up again after each
 * `co_await`, not held across one.
 */
#include "proxy/MacosProxy.h"

#include <QSet>

#include "common/CommonPrint.h"
#include "platform/CommandRunner.h"
#include "system/JournalFile.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace systemproxy
{
    namespace
    {
        const QString journalName = u"System proxy"_s;
        const QList<ProxyTypes> kinds { ProxyTypes::http, ProxyTypes::https, ProxyTypes::socks };

        // Compares bypass lists without regard to order or repeats: {"a", "b", "a"} matches {"b",
        // "a"}. A list that is read back in another order therefore still counts as the one that
        // was set. Case does matter.
        bool sameSet(const QStringList &a, const QStringList &b)
        {
            return QSet<QString>(a.cbegin(), a.cend()) == QSet<QString>(b.cbegin(), b.cend());
        }
    }

    // The command runner and the printer are held by reference, so both must outlive this object.
    // `load` runs in the body because it needs the members set above. It runs no `networksetup`
    // command: loaded records wait for the next `stop` or `start`.
    MacosProxy::MacosProxy(Dependencies dependencies)
        : m_commands(dependencies.commands)
        , m_print(dependencies.print)
        , m_journalPath(std::move(dependencies.journalPath))
    {
        load();
    }

    // Leaves `m_saved` empty when there is no document, and also when the document can't be turned
    // into records; in the second case the file is set aside first.
    void MacosProxy::load()
    {
        const std::optional<Json> document = JournalFile::load(m_journalPath, m_print, journalName);
        if (!document)
            return;
        auto saved = savedChangesFromJson(*document);
        if (!saved) {
            JournalFile::setAside(m_journalPath, m_print, journalName);
            return;
        }
        m_saved = std::move(*saved);
        // `start` takes a non-empty `m_saved` to mean that changes are in force, so a record
        // without changes must not stay in it.
        removeEmptyRecords();
        if (!m_saved.isEmpty())
            m_print.log(u"System proxy changes of an earlier run are pending restore"_s, LogLevel::warning);
    }

    void MacosProxy::persist()
    {
        // `start` adds a blank record for a service before it changes anything there, so a
        // non-empty `m_saved` may still hold nothing to restore. Such a state is saved as a null
        // document, just like no records.
        bool empty = true;
        for (const auto &[name, changes] : std::as_const(m_saved))
            empty = empty && changes.isEmpty();
        JournalFile::save(m_journalPath, empty ? Json() : savedChangesToJson(m_saved), m_print, journalName);
    }

    // Null when the service has no record. The pointer goes straight into `m_saved`, so adding or
    // removing a record can invalidate it.
    MacosServiceChanges *MacosProxy::changesFor(const QString &service)
    {
        for (auto &[name, changes] : m_saved)
            if (name == service)
                return &changes;
        return nullptr;
    }

    // Appends a blank record on first use. `start` calls this before its other work on a service,
    // which is why it can then dereference `changesFor(service)` without a test.
    MacosServiceChanges &MacosProxy::entryFor(const QString &service)
    {
        if (MacosServiceChanges *changes = changesFor(service))
            return *changes;
        m_saved.append({ service, MacosServiceChanges {} });
        return m_saved.last().second;
    }

    void MacosProxy::removeEmptyRecords()
    {
        m_saved.removeIf([](const auto &entry) { return entry.second.isEmpty(); });
    }

    // Gives nullopt when the command didn't start or exited with a code other than 0. A successful
    // command that prints nothing gives an empty string, so the setters test `has_value()` and not
    // the text.
    QCoro::Task<std::optional<QString>> MacosProxy::command(QStringList arguments)
    {
        auto running = m_commands.run(QString::fromLatin1(networksetup), std::move(arguments));
        const CommandResult result = co_await std::move(running);
        if (result.failedToStart || result.exitCode != 0)
            co_return std::nullopt;
        co_return result.standardOutput;
    }

    // Lines keep the leading `*` that marks a disabled service. `start` skips those services,
    // while `stop` strips the mark and restores them too.
    QCoro::Task<std::optional<QStringList>> MacosProxy::serviceLines()
    {
        auto listing = command({ u"-listallnetworkservices"_s });
        const std::optional<QString> output = co_await std::move(listing);
        if (!output)
            co_return std::nullopt;
        QStringList lines;
        for (const QString &raw : output->split(u'\n')) {
            const QString line = raw.trimmed();
            // The sentence at the top of the listing explains the asterisk and would otherwise be
            // taken for a service name.
            if (!line.isEmpty() && !line.startsWith(u"An asterisk "_s))
                lines.append(line);
        }
        co_return lines;
    }

    QCoro::Task<std::optional<MacosEndpoint>> MacosProxy::readEndpoint(QString service, ProxyTypes kind)
    {
        auto reading = command({ u"-get"_s + networksetupWord(kind), service });
        const std::optional<QString> output = co_await std::move(reading);
        if (!output)
            co_return std::nullopt;
        QHash<QString, QString> values;
        for (const QString &line : output->split(u'\n')) {
            // Only the first colon splits the line, so a value may contain colons: "Server: ::1"
            // gives the key "Server" and the value "::1".
            const qsizetype colon = line.indexOf(u':');
            if (colon >= 0)
                values.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
        }
        // Presence is what counts here: an empty server is accepted, and port 0 passes the range
        // check below, so a proxy without an address still gives a reading.
        if (!values.contains(u"Server"_s) || !values.contains(u"Port"_s))
            co_return std::nullopt;
        bool portOk = false;
        const int port = values.value(u"Port"_s).toInt(&portOk, 10);
        const QString enabled = values.value(u"Enabled"_s);
        const QString authenticated = values.value(u"Authenticated Proxy Enabled"_s);
        // An absent "Enabled" line gives an empty text here and fails like any other unexpected
        // word. Unclear output has to fail, because the reading may be stored as the value to put
        // back later.
        if (!portOk || port < 0 || port > 65535 || (enabled != u"Yes"_s && enabled != u"No"_s)
            || (authenticated != u"0"_s && authenticated != u"1"_s))
            co_return std::nullopt;
        co_return MacosEndpoint { authenticated == u"1"_s, enabled == u"Yes"_s, port, values.value(u"Server"_s) };
    }

    // Sends only the server and port of `endpoint`; the final "off" turns authentication off.
    // `networksetup` also switches the proxy on with this command, so `start` needs no
    // `setEnabled` call and `restoreEndpoint` has to check the switch afterwards. True means the
    // command succeeded; callers read the value back themselves.
    QCoro::Task<bool> MacosProxy::setEndpoint(QString service, ProxyTypes kind, MacosEndpoint endpoint)
    {
        auto setting = command(
            { u"-set"_s + networksetupWord(kind), service, endpoint.server, QString::number(endpoint.port), u"off"_s });
        const std::optional<QString> output = co_await std::move(setting);
        co_return output.has_value();
    }

    // Changes the switch alone and leaves server and port as they are. For http and false the
    // arguments are `-setwebproxystate`, the service and `off`.
    QCoro::Task<bool> MacosProxy::setEnabled(QString service, ProxyTypes kind, bool enabled)
    {
        auto setting
            = command({ u"-set"_s + networksetupWord(kind) + u"state"_s, service, enabled ? u"on"_s : u"off"_s });
        const std::optional<QString> output = co_await std::move(setting);
        co_return output.has_value();
    }

    QCoro::Task<std::optional<QStringList>> MacosProxy::readBypass(QString service)
    {
        auto reading = command({ u"-getproxybypassdomains"_s, service });
        const std::optional<QString> output = co_await std::move(reading);
        // An empty list is reported with a sentence of its own, so blank output counts as a failed
        // reading and not as "no domains".
        if (!output || output->trimmed().isEmpty())
            co_return std::nullopt;
        const QString text = output->trimmed();
        if (text.startsWith(u"There aren't any bypass domains set on "_s))
            co_return QStringList();
        QStringList domains;
        for (const QString &line : text.split(u'\n'))
            domains.append(line.trimmed());
        co_return domains;
    }

    // `networksetup` clears the list when given the word "Empty" in place of domains.
    QCoro::Task<bool> MacosProxy::setBypass(QString service, QStringList bypass)
    {
        QStringList arguments { u"-setproxybypassdomains"_s, service };
        if (bypass.isEmpty())
            arguments.append(u"Empty"_s);
        else
            arguments.append(bypass);
        auto setting = command(arguments);
        const std::optional<QString> output = co_await std::move(setting);
        co_return output.has_value();
    }

    // Works in two ways. With no records it switches each enabled service and remembers what was
    // there. With records it moves only the settings it already holds, and only where the live
    // value is still the applied one, for example after a change of port.
    QCoro::Task<bool> MacosProxy::start(int port, QStringList bypass)
    {
        // Taken before the loop below adds records; asked later, the answer would be true even on
        // a first switch.
        const bool wasActive = !m_saved.isEmpty();

        // A restore that was begun and not finished comes first.
        bool restoreBegun = false;
        // `restoreEnabled` is set once `restoreEndpoint` is about to write the old value. The live
        // setting may then be the old one, which the comparison with `applied` further down would
        // take for somebody else's change.
        for (const auto &[name, changes] : std::as_const(m_saved))
            for (const auto &[kind, change] : changes.endpoints)
                restoreBegun = restoreBegun || change.restoreEnabled.has_value();
        if (restoreBegun) {
            auto stopping = stop();
            const bool stopped = co_await std::move(stopping);
            if (!stopped)
                co_return false;
            // `stop` returned true, so `m_saved` is empty and this nested call can't enter the
            // same branch again.
            auto again = start(port, bypass);
            const bool started = co_await std::move(again);
            co_return started;
        }

        auto listing = serviceLines();
        const std::optional<QStringList> lines = co_await std::move(listing);
        if (!lines)
            co_return false;
        const MacosEndpoint target { false, true, port, u"127.0.0.1"_s };
        const QStringList wanted = bypass;

        // Read everything before changing anything.
        QList<std::pair<QString, MacosServiceReading>> readings;
        for (const QString &service : *lines) {
            if (service.startsWith(u'*'))
                continue;
            // QCoro tasks begin running when called, so all three reads are under way before the
            // first is awaited.
            auto readHttp = readEndpoint(service, ProxyTypes::http);
            auto readHttps = readEndpoint(service, ProxyTypes::https);
            auto readSocks = readEndpoint(service, ProxyTypes::socks);
            const std::optional<MacosEndpoint> http = co_await std::move(readHttp);
            const std::optional<MacosEndpoint> https = co_await std::move(readHttps);
            const std::optional<MacosEndpoint> socks = co_await std::move(readSocks);
            auto readList = readBypass(service);
            const std::optional<QStringList> currentBypass = co_await std::move(readList);
            if (!currentBypass || !http || !https || !socks)
                co_return false;
            // `setEndpoint` can only write with authentication off, so an authenticated proxy
            // could not be put back as it was. On a first switch this refuses the whole run before
            // any change; while active, the loop below just skips that kind.
            if (!wasActive && (http->authenticated || https->authenticated || socks->authenticated))
                co_return false;
            readings.append({ service,
                MacosServiceReading { *currentBypass,
                    { { ProxyTypes::http, *http }, { ProxyTypes::https, *https }, { ProxyTypes::socks, *socks } } } });
        }
        // With no enabled service there is nothing to switch, and that is reported as a failure,
        // not as an empty success.
        if (readings.isEmpty())
            co_return false;

        // Structured bindings are avoided across co_await (g++ 12).
        for (const auto &entry : std::as_const(readings)) {
            const QString &service = entry.first;
            const MacosServiceReading &reading = entry.second;
            entryFor(service);
            for (const ProxyTypes kind : kinds) {
                const MacosEndpoint current = reading.endpoint(kind);
                const MacosEndpointChange *found = changesFor(service)->endpoint(kind);
                // Copied, because `setEndpoint` on the record below overwrites what `found` points
                // to.
                const std::optional<MacosEndpointChange> existing
                    = found ? std::optional<MacosEndpointChange>(*found) : std::nullopt;
                if (wasActive && existing && current != existing->applied)
                    continue; // no longer the value the client set
                // A kind that already has the target value gets no new record, so on a first
                // switch `stop` won't touch it later.
                if (current.authenticated || current == target)
                    continue;
                if (wasActive && !existing)
                    continue; // while active only the client's own kinds move
                MacosEndpointChange change;
                // `before` keeps the user's own value over repeated starts. If the user had port
                // 8080 and `start` ran with 7890 and then 7891, the record holds 8080 as `before`,
                // 7891 as `applied` and 7890 as `pending`.
                change.before = existing ? existing->before : current;
                change.applied = target;
                // Until the new value is confirmed, the live one may still be the previous
                // `applied`. Keeping it as `pending` lets `restoreEndpoint` recognise either after
                // an interruption.
                if (existing)
                    change.pending = existing->applied;
                changesFor(service)->setEndpoint(kind, change);
                persist();

                auto setting = setEndpoint(service, kind, target);
                const bool set = co_await std::move(setting);
                std::optional<MacosEndpoint> readBack;
                if (set) {
                    auto checking = readEndpoint(service, kind);
                    readBack = co_await std::move(checking);
                }
                // Success of the command isn't enough; the value must also read back as the
                // target. `stop` covers this kind as well, since its record is already saved,
                // along with the changes of earlier services and earlier starts. Whatever it can't
                // restore stays recorded, and `start` returns false in either case.
                if (!set || readBack != target) {
                    auto undoing = stop();
                    co_await std::move(undoing);
                    co_return false;
                }
                // The new value is confirmed, so the previous one no longer counts as ours.
                if (MacosEndpointChange *confirmed = changesFor(service)->endpoint(kind)) {
                    confirmed->pending.reset();
                    persist();
                }
            }

            const std::optional<MacosBypassChange> remembered = changesFor(service)->bypass;
            // Same rule as for the endpoints: while active, only a list that was recorded and is
            // still as applied gets replaced.
            if (wasActive && (!remembered || !sameSet(reading.bypass, remembered->applied)))
                continue;
            if (sameSet(wanted, reading.bypass))
                continue;
            MacosServiceChanges *changes = changesFor(service);
            changes->pendingBypass = remembered ? std::optional<QStringList>(remembered->applied) : std::nullopt;
            changes->bypass = MacosBypassChange { wanted, remembered ? remembered->before : reading.bypass };
            persist();
            auto setting = setBypass(service, wanted);
            const bool set = co_await std::move(setting);
            std::optional<QStringList> readBack;
            if (set) {
                auto checking = readBypass(service);
                readBack = co_await std::move(checking);
            }
            if (!set || !readBack || !sameSet(*readBack, wanted)) {
                auto undoing = stop();
                co_await std::move(undoing);
                co_return false;
            }
            changesFor(service)->pendingBypass.reset();
            persist();
        }

        // Drops the blank records of services where nothing had to change, so the next `start`
        // doesn't mistake them for an active switch.
        removeEmptyRecords();
        persist();
        co_return true;
    }

    // Tries every remembered setting even when an earlier one fails. What fails keeps its record,
    // so calling `stop` again retries just the rest.
    QCoro::Task<bool> MacosProxy::stop()
    {
        // With nothing to restore, no command is run; the saved state is simply cleared.
        bool allEmpty = true;
        for (const auto &[name, changes] : std::as_const(m_saved))
            allEmpty = allEmpty && changes.isEmpty();
        if (allEmpty) {
            m_saved.clear();
            persist();
            co_return true;
        }

        auto listing = serviceLines();
        const std::optional<QStringList> lines = co_await std::move(listing);
        if (!lines)
            co_return false;
        QSet<QString> present;
        // "*Wi-Fi" is stored as "Wi-Fi", matching the recorded name, so a service disabled since
        // `start` still counts as present.
        for (const QString &line : *lines)
            present.insert(line.startsWith(u'*') ? line.mid(1).trimmed() : line);

        // The names are copied so that no iterator into `m_saved` is held while the loop waits for
        // commands.
        QStringList services;
        for (const auto &[name, changes] : std::as_const(m_saved))
            services.append(name);
        for (const QString &service : std::as_const(services)) {
            const MacosServiceChanges *changes = changesFor(service);
            if (!changes || changes->isEmpty() || !present.contains(service))
                continue; // a service that is gone stays remembered
            // The kinds are copied because `forgetEndpoint` removes entries from the list they
            // come from.
            QList<ProxyTypes> remembered;
            for (const auto &[kind, change] : changes->endpoints)
                remembered.append(kind);
            for (const ProxyTypes kind : std::as_const(remembered)) {
                auto restoring = restoreEndpoint(service, kind);
                const bool restored = co_await std::move(restoring);
                if (restored) {
                    changesFor(service)->forgetEndpoint(kind);
                    persist();
                }
            }

            const std::optional<MacosBypassChange> bypass = changesFor(service)->bypass;
            if (!bypass)
                continue;
            auto reading = readBypass(service);
            const std::optional<QStringList> current = co_await std::move(reading);
            if (!current)
                continue; // read again on the next stop
            const std::optional<QStringList> pending = changesFor(service)->pendingBypass;
            // Only a list that matches a recorded one is overwritten; the pending list counts
            // because the last `setBypass` may not have taken effect. Any other list is left alone
            // and its record dropped. That also settles a retry where the old list was already
            // back but couldn't be confirmed.
            if (sameSet(*current, bypass->applied) || (pending && sameSet(*current, *pending))) {
                auto setting = setBypass(service, bypass->before);
                const bool set = co_await std::move(setting);
                if (!set)
                    continue;
                auto rereading = readBypass(service);
                const std::optional<QStringList> after = co_await std::move(rereading);
                if (!after || !sameSet(*after, bypass->before))
                    continue;
            }
            // Restored, or changed by someone else meanwhile: either way no longer ours.
            changesFor(service)->bypass.reset();
            changesFor(service)->pendingBypass.reset();
            persist();
        }

        // False is also the result while a missing service is still remembered, even if everything
        // else was restored.
        removeEmptyRecords();
        persist();
        co_return m_saved.isEmpty();
    }

    // True means the record can be forgotten, because the value was restored or is no longer ours.
    // False means keep it and try again. The service must have a record in `m_saved`.
    QCoro::Task<bool> MacosProxy::restoreEndpoint(QString service, ProxyTypes kind)
    {
        auto reading = readEndpoint(service, kind);
        const std::optional<MacosEndpoint> first = co_await std::move(reading);
        if (!first)
            co_return false;
        MacosEndpoint current = *first;
        const MacosEndpointChange *found = changesFor(service)->endpoint(kind);
        if (!found)
            co_return true;
        const MacosEndpointChange change = *found;

        // The on/off state is ignored here, so a proxy the user merely switched off is still
        // recognised. The old value counts as ours only once `restoreEnabled` is set, which is the
        // case of a restore cut short after the address was written.
        const bool stillOurs = current.sameEndpoint(change.applied)
            || (change.pending && current.sameEndpoint(*change.pending))
            || (change.restoreEnabled && current.sameEndpoint(change.before));
        if (!stillOurs)
            co_return true;

        // A proxy switched off meanwhile stays off.
        const bool want = change.restoreEnabled ? *change.restoreEnabled : (current.enabled && change.before.enabled);

        // Skipped when the address already matches, for instance when the user had the same server
        // and port but switched off; then only the switch needs correcting.
        if (!current.sameEndpoint(change.before)) {
            // If the run ends right after this, the next one finds the proxy off and works out the
            // same `want`.
            if (!want && current.enabled) {
                auto switching = setEnabled(service, kind, false);
                const bool switched = co_await std::move(switching);
                if (!switched)
                    co_return false;
            }
            // Must be saved before the next command, which switches the proxy on. After that the
            // live state no longer tells whether the user had turned it off, so a retry relies on
            // the stored answer.
            if (MacosEndpointChange *stored = changesFor(service)->endpoint(kind)) {
                stored->restoreEnabled = want;
                persist();
            }
            auto setting = setEndpoint(service, kind, change.before);
            const bool set = co_await std::move(setting);
            if (!set)
                co_return false;
            auto rereading = readEndpoint(service, kind);
            const std::optional<MacosEndpoint> again = co_await std::move(rereading);
            if (!again || !again->sameEndpoint(change.before))
                co_return false;
            current = *again;
        }
        // Reached with a difference mainly when the address was just written and the proxy should
        // be off.
        if (current.enabled != want) {
            auto switching = setEnabled(service, kind, want);
            const bool switched = co_await std::move(switching);
            if (!switched)
                co_return false;
        }
        // Reads once more, so the record is forgotten only if address and switch both ended up as
        // intended.
        auto checking = readEndpoint(service, kind);
        const std::optional<MacosEndpoint> last = co_await std::move(checking);
        if (!last || !last->sameEndpoint(change.before))
            co_return false;
        co_return last->enabled == want;
    }
}
