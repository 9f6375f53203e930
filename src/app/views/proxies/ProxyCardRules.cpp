/*
 * Works out what a proxy card shows and asks for from plain values: the name, node type, latency
 * and group type. The functions keep no changing state; the keyword tables are built on first use
 * and only read after that. A name gets its flag in two steps: a look for a flag it already
 * carries, then a walk of the region table. The notice, latency and tap rules do not depend on
 * that path.
 */
#include "views/proxies/ProxyCardRules.h"

#include <QList>
#include <QStringList>

namespace
{
    struct ProxyRegionRow
    {
        QStringList keywords;
        QString flag;
    };

    // A flag emoji is two regional-indicator symbols, one per letter, counted from 0x1F1E6 for A:
    // 0x1F1ED and 0x1F1F0 are H and K. Both lie above 16 bits, so the string holds four UTF-16
    // units.
    QString regionalFlag(char32_t first, char32_t second)
    {
        const char32_t codes[] = { first, second };
        return QString::fromUcs4(codes, 2);
    }

    const QList<ProxyRegionRow> &proxyRegionTable()
    {
        static const QList<ProxyRegionRow> table {
            { { QStringLiteral("香港"), QStringLiteral("HK"), QStringLiteral("Hong") },
                regionalFlag(0x1F1ED, 0x1F1F0) },
            { { QStringLiteral("新加坡"), QStringLiteral("狮城"), QStringLiteral("獅城"), QStringLiteral("Singapore"),
                  QStringLiteral("SG") },
                regionalFlag(0x1F1F8, 0x1F1EC) },
            { { QStringLiteral("日本"), QStringLiteral("東京"), QStringLiteral("东京"), QStringLiteral("Japan"),
                  QStringLiteral("JP") },
                regionalFlag(0x1F1EF, 0x1F1F5) },
            { { QStringLiteral("韩国"), QStringLiteral("韓國"), QStringLiteral("首尔"), QStringLiteral("Korea"),
                  QStringLiteral("KR") },
                regionalFlag(0x1F1F0, 0x1F1F7) },
            { { QStringLiteral("荷兰"), QStringLiteral("荷蘭"), QStringLiteral("Netherlands"), QStringLiteral("NL") },
                regionalFlag(0x1F1F3, 0x1F1F1) },
            { { QStringLiteral("英国"), QStringLiteral("英國"), QStringLiteral("UK"), QStringLiteral("London"),
                  QStringLiteral("GB") },
                regionalFlag(0x1F1EC, 0x1F1E7) },
            { { QStringLiteral("德国"), QStringLiteral("德國"), QStringLiteral("Germany"), QStringLiteral("DE") },
                regionalFlag(0x1F1E9, 0x1F1EA) },
            // Taiwan's row shows the flag of China.
            { { QStringLiteral("台湾"), QStringLiteral("台灣"), QStringLiteral("Taiwan"), QStringLiteral("TW") },
                regionalFlag(0x1F1E8, 0x1F1F3) },
            { { QStringLiteral("美国"), QStringLiteral("美國"), QStringLiteral("US"), QStringLiteral("United States") },
                regionalFlag(0x1F1FA, 0x1F1F8) },
        };
        return table;
    }

    const QStringList &proxyBannerKeywords()
    {
        static const QStringList keywords { QStringLiteral("━"), QStringLiteral("剩余流量"), QStringLiteral("套餐"),
            QStringLiteral("到期"), QStringLiteral("官网"), QStringLiteral("客服"), QStringLiteral("邀请码"),
            QStringLiteral("打不开") };
        return keywords;
    }

    const QStringList &proxyProtocolNames()
    {
        static const QStringList names { QStringLiteral("vless"), QStringLiteral("trojan"), QStringLiteral("vmess"),
            QStringLiteral("ss"), QStringLiteral("ssr"), QStringLiteral("hysteria"), QStringLiteral("hysteria2"),
            QStringLiteral("tuic"), QStringLiteral("wireguard"), QStringLiteral("http"), QStringLiteral("socks5"),
            QStringLiteral("snell"), QStringLiteral("anytls"), QStringLiteral("mieru") };
        return names;
    }
}

QString proxyRegionFlag(const QString &name)
{
    // Row order decides, not the place in the name: "JP via HK" gets the Hong Kong flag because
    // that row comes first. The match is case-sensitive, so "hk 01" finds no row.
    for (const ProxyRegionRow &row : proxyRegionTable()) {
        for (const QString &keyword : row.keywords) {
            if (name.contains(keyword))
                return row.flag;
        }
    }
    return QString();
}

bool proxyNameHasFlag(const QString &name)
{
    // Regional indicators are surrogate pairs in a QString, so the test needs whole code points.
    // One symbol is enough; a full pair is not asked for.
    for (const char32_t code : name.toUcs4()) {
        if (code >= 0x1F1E6 && code <= 0x1F1FF)
            return true;
    }
    return false;
}

QString proxyDisplayName(const QString &name)
{
    if (proxyNameHasFlag(name))
        return name;
    const QString flag = proxyRegionFlag(name);
    return flag.isEmpty() ? name : flag + QLatin1Char(' ') + name;
}

bool isProxyInfoBanner(const QString &name)
{
    for (const QString &keyword : proxyBannerKeywords()) {
        if (name.contains(keyword))
            return true;
    }
    return false;
}

QString proxyInfoBannerText(const QString &name)
{
    QString text = name;
    // "━━ 套餐 ━━" becomes "套餐"; a name of rules alone becomes empty.
    text.remove(QStringLiteral("━"));
    return text.trimmed();
}

QString proxyProtocolText(const QString &type)
{
    // The comparison ignores case but the type comes back as spelled: "VLESS" stays "VLESS".
    return proxyProtocolNames().contains(type.toLower()) ? type : QString();
}

ProxyDelayShown proxyDelayShown(const std::optional<qint64> &value)
{
    // The optional carries four states: no value is untested, 0 is a test under way, above 0 a
    // measured time and below 0 a failure.
    if (!value)
        return ProxyDelayShown::untested;
    if (*value == 0)
        return ProxyDelayShown::testing;
    return *value > 0 ? ProxyDelayShown::value : ProxyDelayShown::failed;
}

QRgb proxyDelayColor(qint64 value)
{
    if (value < 0)
        return proxyDelayFailedColor;
    return value < 600 ? proxyDelayFastColor : proxyDelaySlowColor;
}

std::optional<QString> proxyTapSelection(
    GroupType groupType, const QString &proxyName, const std::optional<QString> &storedSelection)
{
    const bool automatic = groupType == GroupType::URLTest || groupType == GroupType::Fallback;
    if (groupType != GroupType::Selector && !automatic)
        return std::nullopt;
    // An empty optional equals no name, so a tap in an unpinned automatic group pins the proxy; a
    // tap on the pinned one returns the empty string. A Selector returns the name even when it is
    // already stored.
    if (automatic && storedSelection == proxyName)
        return QString();
    return proxyName;
}
