// Route, other-VPN and other-proxy-program probes of System.

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "common/Clock.h"
#include "system/System.h"
#include "system/ThirdPartyProxies.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Large public resolvers: their routes are never inside a local network.
QString System::probeTargetA()
{
    return u"1.1.1.1"_s;
}

// A second target beside probeTargetA, because the routing table may send the two addresses
// through different interfaces.
QString System::probeTargetB()
{
    return u"8.8.8.8"_s;
}

namespace
{
    QString yesNo(bool value)
    {
        return value ? u"true"_s : u"false"_s;
    }

    // macOS names its tunnel interfaces utun0, utun1 and so on, so the prefix decides: "utun4"
    // gives true, while "en0" or an absent route gives false.
    bool onTun(const std::optional<QString> &route)
    {
        return route && route->startsWith(u"utun"_s);
    }
}

// The result has three shapes: an error when the command could not start, nothing when it ran but
// failed or named no interface, and otherwise the interface name. Callers rely on that split,
// since a missing route is an ordinary answer and a missing tool is not.
QCoro::Task<tl::expected<std::optional<QString>, CommandStartError>> System::macRouteInterface(QString target)
{
    auto running = m_commands.run(u"route"_s, { u"-n"_s, u"get"_s, target });
    const CommandResult result = co_await std::move(running);
    if (result.failedToStart)
        co_return tl::unexpected(CommandStartError { u"route"_s, result.standardError });
    if (result.exitCode != 0)
        co_return std::nullopt;
    for (const QString &raw : result.standardOutput.split(u'\n')) {
        const QString line = raw.trimmed();
        if (!line.startsWith(u"interface:"_s))
            continue;
        // A line such as "  interface: en0" is trimmed, cut after the first colon and trimmed
        // again, which leaves "en0".
        const QString interface = line.mid(line.indexOf(u':') + 1).trimmed();
        if (interface.isEmpty())
            co_return std::nullopt;
        co_return interface;
    }
    co_return std::nullopt;
}

// Folds a probe that could not run into false; the warning in the log is what tells it from a
// tunnel that failed the check.
QCoro::Task<bool> System::verifyDesktopTunTransport()
{
    auto steps = verifyTunTransportSteps();
    const auto result = co_await std::move(steps);
    if (!result) {
        log(u"desktop TUN probe failed: "_s + result.error().text(), LogLevel::warning);
        co_return false;
    }
    co_return *result;
}

// Succeeds when at least one public target is routed through a utun interface that is up and has a
// 198.18. address. The route alone does not prove this, as another program's tunnel is also named
// utun, so ifconfig is asked for the address.
QCoro::Task<tl::expected<bool, CommandStartError>> System::verifyTunTransportSteps()
{
    auto lookup = publicRouteInterfaces();
    const auto routes = co_await std::move(lookup);
    if (!routes)
        co_return tl::unexpected(routes.error());
    const auto &[routeA, routeB] = *routes;

    QStringList candidates;
    // When both targets use utun4 it is listed once and ifconfig runs once; with en0 and utun4,
    // just utun4 is checked.
    for (const auto &route : { routeA, routeB })
        if (route && route->startsWith(u"utun"_s) && !candidates.contains(*route))
            candidates.append(*route);
    if (candidates.isEmpty()) {
        log(u"[TUN-DIAG] macOS route probe: 公网目标唔行 utun routes="_s + routeA.value_or(u"-"_s) + u','
                + routeB.value_or(u"-"_s),
            LogLevel::warning);
        co_return false;
    }

    for (const QString &name : std::as_const(candidates)) {
        auto running = m_commands.run(u"ifconfig"_s, { name });
        const CommandResult ifconfig = co_await std::move(running);
        if (ifconfig.failedToStart)
            co_return tl::unexpected(CommandStartError { u"ifconfig"_s, ifconfig.standardError });
        const QString &out = ifconfig.standardOutput;
        // An interface can carry the UP flag and still report an inactive status, so both are
        // looked at.
        const bool isUp = out.contains(u"UP"_s) && !out.contains(u"status: inactive"_s);
        const bool isOurs = out.contains(u"inet 198.18."_s);
        const QString line = u"[TUN-DIAG] macOS route probe interface="_s + name + u" isUp="_s + yesNo(isUp)
            + u" isOurs="_s + yesNo(isOurs);
        const bool good = isUp && isOurs;
        // A healthy interface logs once, not on every check.
        if (!(good && m_lastTunProbeLog == line))
            log(line, good ? LogLevel::info : LogLevel::warning);
        // Stored for bad states too, so the first healthy check after a failure differs from the
        // stored line and is logged again.
        m_lastTunProbeLog = line;
        if (good)
            co_return true;
    }
    log(u"[TUN-DIAG] macOS route probe: 公网流量行紧 "_s + candidates.join(u',') + u" 但唔係美沃嘅 TUN(198.18.x)"_s,
        LogLevel::warning);
    co_return false;
}

// Both tasks are awaited before either result is examined, so neither look-up is left running when
// the other fails. If both fail, the error of target A is reported.
QCoro::Task<tl::expected<std::pair<std::optional<QString>, std::optional<QString>>, CommandStartError>>
System::publicRouteInterfaces()
{
    // Both look-ups run at once.
    auto lookupA = macRouteInterface(probeTargetA());
    auto lookupB = macRouteInterface(probeTargetB());
    const auto routeA = co_await std::move(lookupA);
    const auto routeB = co_await std::move(lookupB);
    if (!routeA)
        co_return tl::unexpected(routeA.error());
    if (!routeB)
        co_return tl::unexpected(routeB.error());
    co_return std::pair { *routeA, *routeB };
}

// One target on a utun interface is enough. The name alone counts here; the address is checked in
// verifyTunTransportSteps.
QCoro::Task<tl::expected<bool, CommandStartError>> System::publicRouteOnTun()
{
    auto lookup = publicRouteInterfaces();
    const auto routes = co_await std::move(lookup);
    if (!routes)
        co_return tl::unexpected(routes.error());
    co_return onTun(routes->first) || onTun(routes->second);
}

QCoro::Task<std::optional<QString>> System::macForeignTunOwner()
{
    auto steps = foreignTunOwnerSteps();
    const auto result = co_await std::move(steps);
    if (!result) {
        log(u"mac foreign TUN probe failed: "_s + result.error().text(), LogLevel::warning);
        co_return std::nullopt;
    }
    co_return *result;
}

QCoro::Task<std::optional<QString>> System::detectThirdPartyTunnel()
{
    auto owner = macForeignTunOwner();
    const std::optional<QString> result = co_await std::move(owner);
    co_return result;
}

// Narrows down who holds the public route and stops at the first answer: no utun route means
// nobody, then come connected VPN services, then known proxy cores, and last a generic label if
// the route outlives a wait. A proxy core running beside a connected VPN is therefore not
// reported.
QCoro::Task<tl::expected<std::optional<QString>, CommandStartError>> System::foreignTunOwnerSteps()
{
    auto firstCheck = publicRouteOnTun();
    const auto onTunNow = co_await std::move(firstCheck);
    if (!onTunNow)
        co_return tl::unexpected(onTunNow.error());
    if (!*onTunNow)
        co_return std::nullopt;

    auto listing = m_commands.run(u"/usr/sbin/scutil"_s, { u"--nc"_s, u"list"_s });
    const CommandResult vpnList = co_await std::move(listing);
    if (vpnList.failedToStart)
        co_return tl::unexpected(CommandStartError { u"/usr/sbin/scutil"_s, vpnList.standardError });
    // The prefix marks VPN services and is removed again by thirdPartyProxyDisplayName. Two
    // services give "vpn:Office、Home".
    if (const QStringList vpns = macConnectedVpnNames(vpnList.standardOutput); !vpns.isEmpty())
        co_return u"vpn:"_s + vpns.join(u"、"_s);

    auto scanning = m_commands.run(u"ps"_s, { u"-axo"_s, u"comm="_s });
    const CommandResult processes = co_await std::move(scanning);
    if (processes.failedToStart)
        co_return tl::unexpected(CommandStartError { u"ps"_s, processes.standardError });
    if (const QStringList owners = macTunCoreOwners(processes.standardOutput, macVergeTunEnabled()); !owners.isEmpty())
        co_return owners.join(u"、"_s);

    // A route left over from a program that just quit goes away by itself.
    auto delayTask = m_clock.delay(1500ms);
    co_await std::move(delayTask);
    auto secondCheck = publicRouteOnTun();
    const auto stillOnTun = co_await std::move(secondCheck);
    if (!stillOnTun)
        co_return tl::unexpected(stillOnTun.error());
    if (!*stillOnTun)
        co_return std::nullopt;
    log(u"[TUN-DIAG] macOS: 公网行紧第三方 utun,但认唔出软件"_s, LogLevel::warning);
    // A generic label rather than nothing, because nothing would tell the caller that no foreign
    // tunnel exists.
    co_return u"其他代理软件"_s;
}

// Gives on, off, or nothing when HOME is unset, the file cannot be opened or the line is missing.
// macTunCoreOwners treats nothing like on, so an unreadable file does not hide a running core.
std::optional<bool> System::macVergeTunEnabled() const
{
    const std::optional<QString> home = env(u"HOME"_s);
    if (!home || home->isEmpty())
        return std::nullopt;
    QFile file(
        QDir(*home).filePath(u"Library/Application Support/io.github.clash-verge-rev.clash-verge-rev/verge.yaml"_s));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Multiline mode ties ^ to the start of a line, so an indented key of the same name does not
    // match.
    static const QRegularExpression tunMode(
        u"^enable_tun_mode:\\s*(true|false)"_s, QRegularExpression::MultilineOption);
    const auto match = tunMode.match(QString::fromUtf8(file.readAll()));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1) == u"true"_s;
}

// A scan that cannot start gives an empty list, the same result as no program found, and differs
// just by its log line.
QCoro::Task<QStringList> System::listOtherProxyProcesses()
{
    auto scanning = m_commands.run(u"ps"_s, { u"-axo"_s, u"comm="_s });
    const CommandResult processes = co_await std::move(scanning);
    if (processes.failedToStart) {
        log(u"other proxy process scan failed: "_s + CommandStartError { u"ps"_s, processes.standardError }.text());
        co_return QStringList();
    }
    co_return matchOtherProxyProcesses(processes.standardOutput);
}
