/*
 * Works out from the output of system tools who carries this Mac's traffic while the client is
 * connected. diagnoseLocal drives the run: it awaits ps, route, ifconfig, the system-proxy reader
 * and lsof one after the other, appends one finding per topic, and then derives a single verdict
 * from the same local values. The static parsers turn raw tool text into names, and
 * describeSystemProxyDiag turns a proxy reading into a finding. Since a failed tool yields empty
 * text, the parsers treat empty input as nothing found.
 */
#include "melvora/MelvoraDiagnosis.h"

#include "l10n/L10nJoin.h"

#include <QCoroAbstractSocket>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{
    // Fragments, not whole names: isOwnName looks for them inside a lower-cased string, so a new
    // entry must be lower case to match at all.
    const QStringList ownNames { u"melvora"_s, u"torvanecore"_s, u"torvaneco"_s, u"com.quillon.clash"_s, u"meiwo"_s };

    /// Known other proxy and VPN applications: key found in a process path, display name.
    QList<std::pair<QString, QString>> knownApps(const AppLocalizations &texts)
    {
        // Keys must be lower case, because otherProxyApps lower-cases each process line before
        // searching it. Several keys may share one display name; the caller's set merges them.
        QList<std::pair<QString, QString>> apps {
            { u"clash verge"_s, u"Clash Verge"_s },
            { u"clash-verge"_s, u"Clash Verge"_s },
            { u"clash for windows"_s, u"Clash for Windows"_s },
            { u"clashx"_s, u"ClashX"_s },
            { u"mihomo-party"_s, u"Mihomo Party"_s },
            { u"mihomo"_s, texts.mvMihomoCore() },
            { u"torvane"_s, texts.mvTorvaneOriginal() },
            { u"shadowrocket"_s, texts.mvShadowrocket() },
            { u"macpackettunnel"_s, texts.mvShadowrocket() },
            { u"surge"_s, u"Surge"_s },
            { u"quantumult"_s, u"Quantumult X"_s },
            { u"stash"_s, u"Stash"_s },
            { u"loon"_s, u"Loon"_s },
            { u"v2ray"_s, texts.mvV2RayFamilyClient() },
            { u"nekoray"_s, u"NekoRay"_s },
            { u"sing-box"_s, u"sing-box"_s },
            { u"singbox"_s, u"sing-box"_s },
            { u"tailscale"_s, u"Tailscale"_s },
            { u"outline"_s, u"Outline"_s },
            { u"daed"_s, u"daed"_s },
            { u"wireguard"_s, u"WireGuard"_s },
            { u"openvpn"_s, u"OpenVPN"_s },
        };
        // Longest first; equal lengths keep the table order.
        std::stable_sort(
            apps.begin(), apps.end(), [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        return apps;
    }
}

// Lower-cases the input itself, so callers may pass a bare command name from lsof or a whole
// process path; a fragment anywhere in it is enough.
bool LocalDiagnoser::isOwnName(const QString &name)
{
    const QString lower = name.toLower();
    return std::any_of(
        ownNames.cbegin(), ownNames.cend(), [&lower](const QString &own) { return lower.contains(own); });
}

QString describeProxyEntry(const SystemProxySummary &entry, const AppLocalizations &texts)
{
    QString text = entry.kind + u'=';
    switch (entry.state) {
    case ProxyEntryState::valid:
        return text + entry.host.value_or(QString()) + u':' + QString::number(entry.port.value_or(0));
    case ProxyEntryState::invalid:
        return text + texts.mvSystemProxyEntryIncomplete();
    case ProxyEntryState::ambiguous:
        return text + texts.mvSystemProxyEntryAmbiguous();
    }
    return text;
}

// Turns a proxy reading into detail, level and value, in that order in the braces. diagnoseLocal
// later reads the level back: warn on a successful read is what marks the system proxy as taken,
// so changing a level here also changes the verdict.
SystemProxyFinding describeSystemProxyDiag(
    const AppLocalizations &texts, int port, const SystemProxyReadResult &read, bool ownTunCarries)
{
    // The same proxy problem matters less while the client's own tunnel carries the traffic, so
    // the note attached to each warning depends on that.
    const QString note = ownTunCarries ? texts.mvTunUnaffectedNote() : texts.mvTunAlsoNotInControlNote();
    // An unsupported platform and a successful read without entries are treated alike, as
    // information and not as a warning. The empty case has to leave here, before the entries are
    // classified.
    if (read.status == SystemProxyReadStatus::unsupportedPlatform
        || (read.status == SystemProxyReadStatus::ok && read.entries.isEmpty()))
        return { std::nullopt, DiagLevel::info, ownTunCarries ? texts.mvNotNeededTunCovers() : texts.mvNotEnabled() };
    if (read.status == SystemProxyReadStatus::failed)
        return { note, DiagLevel::warn, texts.mvSystemProxyReadFailed() };
    QStringList described;
    for (const SystemProxySummary &entry : summarizeSystemProxyEntries(read.entries))
        described.append(describeProxyEntry(entry, texts));
    const QString list = described.join(u" · "_s);
    // Coverage is judged on the raw entries; the summaries above serve only the displayed list.
    switch (classifySystemProxyCoverage(read.entries, port)) {
    case ProxyCoverage::none:
        return { l10nJoin({ texts.mvSystemProxySingleSlot(list, port), note }), DiagLevel::warn,
            texts.mvTakenByOtherAppWith(list) };
    case ProxyCoverage::partial:
        return { l10nJoin({ list, note }), DiagLevel::warn, texts.mvSystemProxyPartialWith(list) };
    case ProxyCoverage::full:
        return { std::nullopt, DiagLevel::ok, texts.mvPointsToMelvoraWith(list) };
    case ProxyCoverage::unknown:
        return { l10nJoin({ list, note }), DiagLevel::warn, texts.mvSystemProxyUnclear() };
    }
    return { std::nullopt, DiagLevel::info, QString() };
}

LocalDiagnoser::LocalDiagnoser(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

// Runs one tool and gives its standard output, or an empty string if it did not start or ran out
// of time. The exit code is not looked at here. The arguments are taken by value so that they live
// in the coroutine frame across the suspension.
QCoro::Task<QString> LocalDiagnoser::output(QString program, QStringList arguments)
{
    auto running = m_deps.commands.runWithin(program, arguments, m_deps.toolLimit);
    const CommandResult result = co_await std::move(running);
    // What a tool printed before it was killed is cut off somewhere: parsing
    // it could take half a process list or listener table for the whole.
    if (result.failedToStart || result.timedOut) {
        // A timeout gets its own text, "timed out after 6000 ms" with the default limit; otherwise
        // the tool's standard error is logged.
        const QString error
            = result.timedOut ? u"timed out after %1 ms"_s.arg(m_deps.toolLimit.count()) : result.standardError;
        if (m_deps.logDebug)
            m_deps.logDebug(u"[DIAG] "_s + program + u" 执行失败: "_s + error);
        co_return QString();
    }
    co_return result.standardOutput;
}

// Each line counts for at most one application, and the set merges several processes of the same
// application into one name.
QStringList LocalDiagnoser::otherProxyApps(const QString &processList, const AppLocalizations &texts)
{
    const auto apps = knownApps(texts);
    QSet<QString> names;
    for (const QString &raw : processList.split(u'\n')) {
        const QString line = raw.toLower();
        // Own processes must be dropped before the table is searched: "torvanecore" contains the
        // key "torvane", so the client's own core would otherwise be listed as another
        // application.
        if (line.trimmed().isEmpty() || isOwnName(line))
            continue;
        // The first hit wins, which is why knownApps sorts by key length: a "mihomo-party" line
        // matches its own key before the shorter "mihomo" is tried.
        for (const auto &[key, name] : apps) {
            if (line.contains(key)) {
                names.insert(name);
                break;
            }
        }
    }
    // A QSet has no stable order, so sorting keeps the displayed list the same between runs.
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    return sorted;
}

std::optional<QString> LocalDiagnoser::portOwner(const QString &lsofOutput)
{
    const QStringList lines = lsofOutput.split(u'\n');
    static const QRegularExpression blanks(u"\\s+"_s);
    // Starts at 1 to skip lsof's column header. With "COMMAND PID USER" first and "nginx 512 root"
    // next, the result is "nginx".
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).trimmed().split(blanks, Qt::SkipEmptyParts);
        // A blank line has no fields and is passed over; empty output therefore ends in nullopt.
        if (fields.size() >= 2 && !fields.first().isEmpty())
            return fields.first();
    }
    return std::nullopt;
}

QCoro::Task<LocalDiagnosis> LocalDiagnoser::diagnoseLocal(bool connected, int port, bool tunEnabled)
{
    const AppLocalizations texts = AppLocalizations::current();
    LocalDiagnosis diagnosis;
    // Without a connection no tool is started and the item list stays empty; only the verdict and
    // its level are set.
    if (!connected) {
        diagnosis.verdict = texts.mvNotConnectedTapCircle();
        diagnosis.level = DiagLevel::info;
        co_return diagnosis;
    }

    auto listing = output(u"/bin/ps"_s, { u"-axo"_s, u"comm="_s });
    const QString processes = co_await std::move(listing);
    const QStringList others = otherProxyApps(processes, texts);

    QStringList tunnels;
    // The resolvers can be routed through different tunnels, so each is asked, and an interface
    // named by both is kept once.
    for (const QString &resolver : resolvers) {
        auto routing = output(u"/sbin/route"_s, { u"-n"_s, u"get"_s, resolver });
        const QString route = co_await std::move(routing);
        for (const QString &line : route.split(u'\n')) {
            const QString trimmed = line.trimmed();
            if (!trimmed.startsWith(u"interface:"_s))
                continue;
            // "interface: utun4" gives "utun4". Names without the utun prefix, such as en0, are
            // not tunnels and leave the list unchanged.
            const QString name = trimmed.mid(trimmed.indexOf(u':') + 1).trimmed();
            if (name.startsWith(u"utun"_s) && !tunnels.contains(name))
                tunnels.append(name);
            break;
        }
    }
    std::optional<QString> ownTun;
    QStringList otherTunnels;
    for (const QString &name : std::as_const(tunnels)) {
        auto reading = output(u"/sbin/ifconfig"_s, { name });
        const QString addresses = co_await std::move(reading);
        // The client's tunnel is told from others by an IPv4 address starting with 198.18, as utun
        // names say nothing about their owner. The search ends at the first match, though tunnels
        // examined before it stay in otherTunnels.
        if (addresses.contains(u"inet 198.18."_s)) {
            ownTun = name;
            break;
        }
        otherTunnels.append(name);
    }
    if (ownTun) {
        diagnosis.items.append({ texts.mvVirtualNicTun(), texts.mvMelvoraInControlWith(*ownTun),
            texts.mvPublicTrafficOnOurTun(), DiagLevel::ok });
    } else if (!otherTunnels.isEmpty()) {
        // A foreign tunnel is a fault only if the user wanted this client's TUN mode; with it off,
        // the same finding is mere information.
        diagnosis.items.append({ texts.mvVirtualNicTun(), tunEnabled ? texts.mvNotInControl() : texts.mvNotEnabled(),
            l10nJoin(
                { texts.mvPublicTrafficOnOtherTun(otherTunnels.join(u"、"_s)), texts.mvLikelyAnotherVpnTookRoute() }),
            tunEnabled ? DiagLevel::bad : DiagLevel::info });
    } else if (tunEnabled) {
        diagnosis.items.append(
            { texts.mvVirtualNicTun(), texts.mvNotInControl(), texts.mvTunOnButNoUtun(), DiagLevel::bad });
    } else {
        diagnosis.items.append(
            { texts.mvVirtualNicTun(), texts.mvNotEnabled(), texts.mvTunOffUsingCompatMode(), DiagLevel::info });
    }

    // Starting from a failure makes an absent reader show up as a failed read and not as a
    // disabled proxy.
    SystemProxyReadResult read = SystemProxyReadResult::failure();
    if (m_deps.readSystemProxy) {
        auto reading = m_deps.readSystemProxy();
        read = co_await std::move(reading);
    }
    const SystemProxyFinding proxy = describeSystemProxyDiag(texts, port, read, ownTun.has_value());
    diagnosis.items.append({ texts.mvSystemProxy(), proxy.value, proxy.detail, proxy.level });
    const bool readFailed = read.status == SystemProxyReadStatus::failed;
    const bool proxyCovers = read.status == SystemProxyReadStatus::ok && read.coverageFor(port) == ProxyCoverage::full;
    // describeSystemProxyDiag also uses warn for a failed read, which proves nothing about who
    // holds the proxy, so that case is taken out.
    diagnosis.systemProxyTaken = proxy.level == DiagLevel::warn && !readFailed;

    std::optional<QString> owner;
    if (port > 0) {
        // The port goes over as its own number argument, never as text to a shell.
        auto listening = output(
            u"/usr/sbin/lsof"_s, { u"-nP"_s, u"+c"_s, u"0"_s, u"-iTCP:"_s + QString::number(port), u"-sTCP:LISTEN"_s });
        const QString listeners = co_await std::move(listening);
        owner = portOwner(listeners);
    }
    bool inUse = owner.has_value();
    // lsof may name nobody, for instance after a timeout. A connection attempt then at least tells
    // whether something listens.
    if (!inUse && port > 0 && m_deps.portAccepts) {
        auto connecting = m_deps.portAccepts(port, connectLimit);
        inUse = co_await std::move(connecting);
    }
    // A listener found only by connecting has no name and is counted as the client's own. The
    // branch for a foreign process is thus reached only with an owner set.
    const bool ownListener = owner ? isOwnName(*owner) : inUse;
    if (!inUse) {
        diagnosis.items.append(
            { texts.mvLocalPortNum(port), texts.mvNotListening(), texts.mvCoreFailedToBindPort(), DiagLevel::bad });
    } else if (ownListener) {
        diagnosis.items.append({ texts.mvLocalPortNum(port), texts.mvMelvoraListening(), std::nullopt, DiagLevel::ok });
    } else {
        diagnosis.items.append({ texts.mvLocalPortNum(port), texts.mvTakenByOtherProcessWith(owner.value_or(QString())),
            l10nJoin({ texts.mvPortHeldByOther(owner.value_or(QString()), port), texts.mvPortHeldByOther2() }),
            DiagLevel::bad });
    }

    if (others.isEmpty())
        diagnosis.items.append(
            { texts.mvRunningAlongside(), texts.mvNoOtherProxyDetected(), std::nullopt, DiagLevel::info });
    else
        diagnosis.items.append(
            { texts.mvRunningAlongside(), others.join(u"、"_s), texts.mvCoexistFine(), DiagLevel::warn });

    // The first matching condition decides, from the most specific cause to the all-clear, so the
    // order matters. A foreign holder of the port outranks the routing problems.
    if (inUse && !ownListener) {
        diagnosis.verdict = texts.mvLocalPortHeldSuggestChange(owner.value_or(QString()));
        diagnosis.level = DiagLevel::bad;
    } else if (tunEnabled && !ownTun && !otherTunnels.isEmpty()) {
        diagnosis.verdict = texts.mvTunTakenByOtherVpn(otherTunnels.join(u"、"_s));
        diagnosis.level = DiagLevel::bad;
    } else if (!ownTun && !proxyCovers) {
        // A failed proxy read leaves proxyCovers false, so without the own tunnel it ends here.
        // The milder readFailed verdict below needs the own tunnel to be up.
        diagnosis.verdict = texts.mvNoPathCarryingTraffic();
        diagnosis.level = DiagLevel::bad;
    } else if (readFailed) {
        diagnosis.verdict = texts.mvSystemProxyUnconfirmedVerdict();
        diagnosis.level = DiagLevel::warn;
    } else if (diagnosis.systemProxyTaken) {
        diagnosis.verdict = texts.mvOnlineViaTunProxyTaken();
        diagnosis.level = DiagLevel::warn;
    } else {
        // The tunnel is named as the path in control even if the system proxy also covers the
        // port.
        diagnosis.verdict = texts.mvLocalEnvOkInControl(ownTun ? texts.mvVirtualNic() : texts.mvSystemProxy());
        diagnosis.level = DiagLevel::ok;
    }
    co_return diagnosis;
}

// Gives false on refusal, on timeout and for a port of 0 or below. The socket lives in the
// coroutine frame, so it outlasts the wait.
QCoro::Task<bool> loopbackPortAccepts(int port, std::chrono::milliseconds limit)
{
    if (port <= 0)
        co_return false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    auto waiting = qCoro(socket).waitForConnected(limit);
    const bool connected = co_await std::move(waiting);
    // Closes at once in either outcome, dropping an attempt that is still pending.
    socket.abort();
    co_return connected;
}
