/*
 * Turns the text dump of the macOS proxy settings into entries and judges how far they lead to a
 * given local port. The parser gathers the top-level keys first and then makes at most one entry
 * for each enabled proxy kind. Damaged settings stay in the list as invalid or ambiguous entries,
 * because the classification must answer unknown when it meets one. A reading that did not succeed
 * is never classified and counts as no coverage.
 */
#include "system/SystemProxyReading.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace
{
    struct KindKeys
    {
        QString kind;
        QString enable;
        QString host;
        QString port;
    };

    // The order of the rows is the order of the parsed entries: http, https, socks.
    const QList<KindKeys> &kindKeys()
    {
        static const QList<KindKeys> keys {
            { u"http"_s, u"HTTPEnable"_s, u"HTTPProxy"_s, u"HTTPPort"_s },
            { u"https"_s, u"HTTPSEnable"_s, u"HTTPSProxy"_s, u"HTTPSPort"_s },
            { u"socks"_s, u"SOCKSEnable"_s, u"SOCKSProxy"_s, u"SOCKSPort"_s },
        };
        return keys;
    }
}

QString SystemProxyEntry::toString() const
{
    return u"SystemProxyEntry("_s + kind + u", "_s + enumText(state) + u", "_s + host.value_or(u"null"_s) + u", "_s
        + (port ? QString::number(*port) : u"null"_s) + u')';
}

SystemProxyReadResult SystemProxyReadResult::failure()
{
    return SystemProxyReadResult { SystemProxyReadStatus::failed, {} };
}

ProxyCoverage SystemProxyReadResult::coverageFor(int port) const
{
    if (status != SystemProxyReadStatus::ok)
        return ProxyCoverage::none;
    return classifySystemProxyCoverage(entries, port);
}

QList<SystemProxyEntry> parseMacSystemProxyTargets(const QString &text)
{
    // Every value of a repeated key is kept, so that duplicates can be recognised below instead of
    // the last one winning.
    QHash<QString, QStringList> values;
    int depth = 0;
    for (const QString &raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // The depth is the one before this line's own braces. "ExceptionsList : <array> {" is seen
        // at depth 1 but skipped for its brace, its items are at depth 2, and after "}" the next
        // key counts again.
        if (depth == 1) {
            const qsizetype colon = line.indexOf(u':');
            if (colon > 0 && !line.contains(u'{')) {
                // Splitting at the first colon keeps IPv6 hosts whole: "HTTPProxy : ::1" gives the
                // value "::1".
                const QString key = line.left(colon).trimmed();
                if (!key.isEmpty())
                    values[key].append(line.mid(colon + 1).trimmed());
            }
        }
        // The lower bound of 0 keeps a stray closing brace from shifting the depth of all later
        // lines.
        depth = qMax(0, depth + static_cast<int>(line.count(u'{')) - static_cast<int>(line.count(u'}')));
    }

    QList<SystemProxyEntry> entries;
    for (const KindKeys &keys : kindKeys()) {
        const QStringList enable = values.value(keys.enable);
        // A missing key also means off, since none_of is true for an empty list. The values "1"
        // and "0" together pass here and become ambiguous below.
        if (std::none_of(enable.cbegin(), enable.cend(), [](const QString &v) { return v.trimmed() == u"1"_s; }))
            continue;
        const QStringList hosts = values.value(keys.host);
        const QStringList ports = values.value(keys.port);
        if (enable.size() > 1 || hosts.size() > 1 || ports.size() > 1) {
            entries.append({ keys.kind, ProxyEntryState::ambiguous, std::nullopt, std::nullopt });
            continue;
        }
        if (hosts.isEmpty() || hosts.first().trimmed().isEmpty()) {
            entries.append({ keys.kind, ProxyEntryState::invalid, std::nullopt, std::nullopt });
            continue;
        }
        const QString host = hosts.first().trimmed();
        std::optional<int> port;
        // A missing port, a text, 0 or 70000 leaves the port empty, and the entry becomes invalid
        // but keeps its host.
        if (!ports.isEmpty()) {
            bool ok = false;
            const int value = ports.first().trimmed().toInt(&ok, 10);
            if (ok && value >= 1 && value <= 65535)
                port = value;
        }
        if (!port)
            entries.append({ keys.kind, ProxyEntryState::invalid, host, std::nullopt });
        else
            entries.append({ keys.kind, ProxyEntryState::valid, host, port });
    }
    return entries;
}

ProxyCoverage classifySystemProxyCoverage(const QList<SystemProxyEntry> &entries, int port)
{
    // Must come first: a broken socks entry makes the answer unknown even when http and https both
    // match.
    if (std::any_of(entries.cbegin(), entries.cend(),
            [](const SystemProxyEntry &e) { return e.state != ProxyEntryState::valid; }))
        return ProxyCoverage::unknown;
    if (entries.isEmpty())
        return ProxyCoverage::none;
    const auto matches
        = [port](const SystemProxyEntry &e) { return e.port == port && isLoopbackHost(e.host.value_or(QString())); };
    const auto kindMatches = [&](const QString &kind) {
        return std::any_of(
            entries.cbegin(), entries.cend(), [&](const SystemProxyEntry &e) { return e.kind == kind && matches(e); });
    };
    if (kindMatches(u"http"_s) && kindMatches(u"https"_s) && std::all_of(entries.cbegin(), entries.cend(), matches))
        return ProxyCoverage::full;
    if (std::any_of(entries.cbegin(), entries.cend(), matches))
        return ProxyCoverage::partial;
    return ProxyCoverage::none;
}

bool isLoopbackHost(const QString &host)
{
    const QString normalised = host.trimmed().toLower();
    return normalised == u"127.0.0.1"_s || normalised == u"localhost"_s || normalised == u"::1"_s;
}

QList<SystemProxySummary> summarizeSystemProxyEntries(const QList<SystemProxyEntry> &entries)
{
    QList<SystemProxySummary> summaries;
    summaries.reserve(entries.size());
    for (const SystemProxyEntry &e : entries)
        summaries.append({ e.kind, e.state, e.host, e.port });
    return summaries;
}
