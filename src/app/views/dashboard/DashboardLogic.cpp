/*
 * Holds the dashboard's calculations as free functions that keep nothing between calls except
 * constant lists and compiled patterns. Some turn widths, platforms and traffic samples into grid
 * columns, cards and chart points; others read rates, addresses and flags out of short texts. For
 * the LAN, the list built by systemLanInterfaces has the shape melvoraLanCandidates filters into
 * entries, and lanEntryAddress takes the address back out of such an entry. Input that doesn't fit
 * gets a neutral answer, not an error.
 */
#include "views/dashboard/DashboardLogic.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "common/NumExt.h"

using namespace Qt::StringLiterals;

int dashboardColumns(double contentWidth)
{
    // Columns grow in steps of four: a width of 560 gives 2 steps and 8 columns, 600 rounds up to
    // 3 steps and 12. A width of 0 gives 0 here, which the minimum of 8 catches.
    const int columns = 4 * static_cast<int>(std::ceil(contentWidth / 280));
    return std::max(columns, 8);
}

double dashboardSpacing()
{
    return NumExt::mAp(14);
}

QList<DashboardWidget> dashboardCards()
{
    // The order here is the order on screen; the platform filter below only drops cards and never
    // moves them.
    static const QList<DashboardWidget> fixedCards {
        DashboardWidget::melvoraAccount,
        DashboardWidget::connectButton,
        DashboardWidget::currentRoute,
        DashboardWidget::outboundMode,
        DashboardWidget::trafficUsage,
        DashboardWidget::networkSpeed,
    };
    QList<DashboardWidget> shown;
    for (const DashboardWidget card : fixedCards) {
        if (platforms(card).contains(currentPlatform()))
            shown.append(card);
    }
    return shown;
}

QList<Point> speedPoints(const BoundedList<Traffic> &samples)
{
    QList<Point> points;
    points.reserve(samples.size() + 2);
    // Two zero points lead the line, so the list holds at least two points even without samples.
    // Three samples then sit at x = 2, 3 and 4.
    points.append({ 0, 0 });
    points.append({ 1, 0 });
    double x = 2;
    for (const Traffic &sample : samples) {
        points.append({ x, sample.speed() });
        x += 1;
    }
    return points;
}

int melvoraRouteRate(const QString &name)
{
    static const QRegularExpression bracketed(u"【(\\d+)x】"_s);
    static const QRegularExpression relay(u"(\\d+)x中转"_s);
    // The bracketed form wins when a name holds both forms.
    QRegularExpressionMatch match = bracketed.match(name);
    if (!match.hasMatch())
        match = relay.match(name);
    if (!match.hasMatch())
        return 1;
    bool ok = false;
    const int rate = match.captured(1).toInt(&ok);
    // A run of digits too large for an int fails to convert and counts as rate 1.
    return ok ? rate : 1;
}

bool isPrivateLanAddress(const QString &address)
{
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4)
        return false;
    int octets[4] = {};
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts[i];
        // At most three digits are let through, so toInt below can't overflow. The split keeps
        // empty parts, so "10..0.1" has four parts and is turned down here.
        if (part.isEmpty() || part.size() > 3
            || !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        octets[i] = part.toInt();
        if (octets[i] > 255)
            return false;
    }
    return octets[0] == 10 || (octets[0] == 172 && octets[1] >= 16 && octets[1] <= 31)
        || (octets[0] == 192 && octets[1] == 168);
}

QStringList melvoraLanCandidates(const LanInterfaces &interfaces)
{
    // Virtual adapters of every platform; on Linux also libvirt, tunnels,
    // TAP devices, WireGuard and docker-compose bridges.
    static const QRegularExpression excluded(
        u"virtual|host.only|vmware|vbox|hyper.v|tailscale|awdl|utun|docker|bridge|veth|virbr|^tun|^tap|^wg|^br-"_s);
    // macOS en0, Linux predictable names (enp3s0, eno1, ens33, enx…), eth0,
    // wireless wl…, and the Windows names.
    static const QRegularExpression physical(
        u"^(en[a-z0-9]+|eth\\d+|wl[a-z0-9]+|ethernet(?: \\d+)?|wi-fi(?: \\d+)?)$"_s);
    QStringList entries;
    for (const auto &[name, addresses] : interfaces) {
        // The patterns are written in lower case, so they are matched against a lowered copy; the
        // entry keeps the name as the system gave it.
        const QString lower = name.toLower();
        // Exclusion is a search anywhere in the name, while the physical pattern must match the
        // whole name: "ethernet 2" passes, "vethernet" fails on "veth".
        if (excluded.match(lower).hasMatch() || !physical.match(lower).hasMatch())
            continue;
        for (const QString &address : addresses) {
            if (!isPrivateLanAddress(address))
                continue;
            const QString entry = name + u" · "_s + address;
            if (!entries.contains(entry))
                entries.append(entry);
        }
    }
    return entries;
}

LanInterfaces systemLanInterfaces()
{
    LanInterfaces interfaces;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        QStringList addresses;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal())
                continue;
            addresses.append(ip.toString());
        }
        // Skipped before the lookup by name, so an interface without usable addresses can't wipe
        // out an earlier one of the same name.
        if (addresses.isEmpty())
            continue;
        const QString name = interface.name();
        const auto same = std::find_if(
            interfaces.begin(), interfaces.end(), [&name](const auto &known) { return known.first == name; });
        // The replaced entry keeps its place in the list.
        if (same != interfaces.end())
            same->second = addresses;
        else
            interfaces.append({ name, addresses });
    }
    return interfaces;
}

QString lanEntryAddress(const QString &entry)
{
    const QString separator = u" · "_s;
    // The last separator counts, so an interface name that itself contains one still yields the
    // right address.
    const qsizetype at = entry.lastIndexOf(separator);
    return at < 0 ? entry : entry.mid(at + separator.size());
}

QString countryCodeToEmoji(const QString &code)
{
    const QString upper = code.toUpper();
    if (upper.size() != 2)
        return code;
    QString flag;
    for (const QChar letter : upper) {
        // The regional indicators follow the alphabet from A at 0x1F1E6: for "us", U is 20 further
        // on (0x1F1FA) and S 18 (0x1F1F8).
        const char32_t indicator = 0x1F1E6 + static_cast<char32_t>(letter.unicode() - u'A');
        flag += QString::fromUcs4(&indicator, 1);
    }
    return flag;
}

std::optional<qint64> ownResidentBytes()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The second field of statm is the resident size in pages, not bytes; with 4096-byte pages,
    // 2560 pages make 10485760 bytes.
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return std::nullopt;
    bool ok = false;
    const qint64 pages = fields[1].toLongLong(&ok);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (!ok || pageSize <= 0)
        return std::nullopt;
    return pages * pageSize;
}
