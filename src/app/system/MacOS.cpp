/*
 * Adds a DNS resolver to the network service behind the default route and removes it again, by
 * running the system's route and networksetup tools and reading their text output. Steps pass
 * through one queue, so a step sees the finished state of the one before it. Three members (the
 * earlier server list, the service name and the changed flag) decide what a restore may do, and
 * the journal mirrors them on disk. An apply writes the journal before and after the set command;
 * a restore erases it once the resolver is gone.
 */
#include "system/MacOS.h"

#include <QRegularExpression>

#include "common/CommonPrint.h"
#include "common/OwnerLifetime.h"
#include "platform/CommandRunner.h"
#include "system/JournalFile.h"
#include "json/JsonTextList.h"

using namespace Qt::StringLiterals;

QString MacOS::builtInDnsResolver()
{
    // Steps find and remove the resolver by this exact text, and the journal does not record which
    // address was added. After a change here, a restore from an older journal would look for the
    // new address and leave the old one in place.
    return u"223.5.5.5"_s;
}

namespace
{
    const QString journalName = u"DNS"_s;
    // Raise this only with care: load() sets aside a journal of another version, and the restore
    // it was waiting for is then not done.
    constexpr int journalVersion = 1;
}

MacOS::MacOS(Dependencies dependencies)
    : m_commands(dependencies.commands)
    , m_print(dependencies.print)
    , m_journalPath(std::move(dependencies.journalPath))
{
    load();
}

void MacOS::load()
{
    const std::optional<Json> document = JournalFile::load(m_journalPath, m_print, journalName);
    if (!document)
        return;
    const Json saved = document->value("savedDns", Json());
    const Json service = document->value("dnsService", Json());
    const Json changed = document->value("dnsChanged", Json(false));
    const Json pending = document->value("applyPending", Json(false));
    // Null and a list mean different things: null says no list was recorded, an empty list says
    // the service had no servers of its own. A value that is neither null nor a list of texts
    // leaves savedList empty and fails the check below.
    const std::optional<QStringList> savedList = saved.is_null() ? std::optional<QStringList>() : jsonTextList(saved);
    // The fields are checked together before a member is touched, so a half-valid journal changes
    // nothing. A missing version reads as null and is refused too, whereas the other fields may be
    // absent and take their defaults.
    if (document->value("version", Json()) != Json(journalVersion) || (!saved.is_null() && !savedList)
        || !(service.is_null() || service.is_string()) || !changed.is_boolean() || !pending.is_boolean()) {
        JournalFile::setAside(m_journalPath, m_print, journalName);
        return;
    }
    m_savedDns = savedList;
    m_dnsService = service.is_string() ? std::optional<QString>(service.get<QString>()) : std::nullopt;
    // A run that ended while the set command was on its way may have added the
    // resolver; the next restore finds out and removes it if it is there.
    m_dnsChanged = changed.get<bool>() || pending.get<bool>();
}

void MacOS::persist(bool applyPending)
{
    // With nothing to undo, the null document makes save() delete the journal, so the next run
    // starts with no state.
    if (!m_savedDns && !m_dnsService && !m_dnsChanged && !applyPending) {
        JournalFile::save(m_journalPath, Json(), m_print, journalName);
        return;
    }
    Json document { { "version", journalVersion } };
    document["savedDns"] = m_savedDns ? Json(*m_savedDns) : Json();
    document["dnsService"] = m_dnsService ? Json(*m_dnsService) : Json();
    document["dnsChanged"] = m_dnsChanged;
    document["applyPending"] = applyPending;
    JournalFile::save(m_journalPath, document, m_print, journalName);
}

void MacOS::clearSaved()
{
    m_dnsChanged = false;
    m_savedDns.reset();
    m_dnsService.reset();
    persist();
}

QCoro::Task<> MacOS::updateDns(bool restore)
{
    // A std::function keeps the lambda's type out of the coroutine frame.
    auto queued = m_queue.run(std::function<QCoro::Task<>()>([this, restore] { return runStep(restore); }));
    co_await std::move(queued);
}

QCoro::Task<std::optional<QString>> MacOS::defaultServiceName()
{
    auto routing = m_lifetime.guard(m_commands.run(u"route"_s, { u"-n"_s, u"get"_s, u"default"_s }));
    const CommandResult route = co_await std::move(routing);
    QString interfaceLine;
    for (const QString &line : route.standardOutput.split(u'\n')) {
        if (line.contains(u"interface:"_s)) {
            interfaceLine = line;
            break;
        }
    }
    // The line "  interface: en0" trims and splits into exactly two parts, the second being the
    // device. Without such a line the split gives a single empty part, and no service is named.
    const QStringList parts = interfaceLine.trimmed().split(u' ');
    if (parts.size() != 2)
        co_return std::nullopt;
    const QString interface = parts.at(1);

    auto listing = m_commands.run(u"networksetup"_s, { u"-listnetworkserviceorder"_s });
    const CommandResult order = co_await std::move(listing);
    // The closing parenthesis keeps en1 from matching the block of en10.
    const QString device = u"Device: "_s + interface + u')';
    // A block reads like "(1) Wi-Fi" followed by "(Hardware Port: Wi-Fi, Device: en0)". Only the
    // first line has digits in its parentheses, and cutting it after the first blank gives
    // "Wi-Fi"; a name with blanks of its own stays whole.
    static const QRegularExpression serviceLine(u"^\\(\\d+\\).*"_s);
    for (const QString &block : order.standardOutput.split(u"\n\n"_s)) {
        if (!block.contains(device))
            continue;
        for (const QString &line : block.split(u'\n')) {
            if (!serviceLine.match(line).hasMatch())
                continue;
            const QString trimmed = line.trimmed();
            const qsizetype blank = trimmed.indexOf(u' ');
            if (blank < 0)
                co_return std::nullopt;
            co_return trimmed.mid(blank + 1);
        }
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QStringList>> MacOS::readDns(QString service)
{
    auto reading = m_commands.run(u"networksetup"_s, { u"-getdnsservers"_s, service });
    const CommandResult result = co_await std::move(reading);
    const QString output = result.standardOutput.trimmed();
    // This sentence is the tool's way of saying the list is empty, so it must be caught before the
    // lines are taken for addresses. An empty list is a real answer; nullopt means the servers are
    // unknown.
    if (output.startsWith(u"There aren't any DNS Servers set on"_s))
        co_return QStringList();
    if (result.exitCode != 0 || output.isEmpty())
        co_return std::nullopt;
    QStringList servers;
    for (const QString &line : output.split(u'\n')) {
        const QString server = line.trimmed();
        if (!server.isEmpty())
            servers.append(server);
    }
    co_return servers;
}

QCoro::Task<> MacOS::runStep(bool restore)
{
    auto naming = m_lifetime.guard(defaultServiceName());
    const std::optional<QString> service = co_await std::move(naming);
    if (!service)
        co_return;

    QStringList newList;
    if (restore) {
        // Only a change recorded for this same service is undone. If the default route has moved
        // to another service, the step ends and keeps the record.
        if (!m_dnsChanged || m_dnsService != service || !m_savedDns)
            co_return;
        auto reading = m_lifetime.guard(readDns(*service));
        const std::optional<QStringList> current = co_await std::move(reading);
        if (!current || !current->contains(builtInDnsResolver())) {
            clearSaved();
            co_return;
        }
        newList = *current;
        newList.removeAll(builtInDnsResolver());
    } else {
        // A repeated apply on the same service keeps the first record, since a list read now may
        // already hold the resolver.
        if (!m_savedDns || m_dnsService != service) {
            auto saving = m_lifetime.guard(readDns(*service));
            const std::optional<QStringList> before = co_await std::move(saving);
            m_savedDns = before;
            m_dnsService = service;
            persist();
        }
        auto reading = m_lifetime.guard(readDns(*service));
        const std::optional<QStringList> current = co_await std::move(reading);
        // A resolver that is already there is not added twice. m_dnsChanged stays as it was, so
        // one that the user had set before the first apply is not removed by a restore.
        if (!current || current->contains(builtInDnsResolver()))
            co_return;
        newList = *current;
        newList.append(builtInDnsResolver());
        // Recorded before the change, so a crash during it is still undone.
        persist(true);
    }

    QStringList arguments { u"-setdnsservers"_s, *service };
    // The tool takes the word "Empty" to clear the list; it needs an argument after the service
    // name.
    if (newList.isEmpty())
        arguments.append(u"Empty"_s);
    else
        arguments.append(newList);
    auto setting = m_lifetime.guard(m_commands.run(u"networksetup"_s, arguments));
    const CommandResult result = co_await std::move(setting);
    // A failed apply rewrites the journal without the pending mark. A failed restore leaves the
    // record untouched, so a later restore can try again.
    if (result.exitCode != 0) {
        if (!restore)
            persist();
        co_return;
    }
    if (restore) {
        clearSaved();
    } else {
        m_dnsChanged = true;
        persist();
    }
}
