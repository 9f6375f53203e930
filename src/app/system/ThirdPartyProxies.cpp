/*
 * Turns the text output of macOS tools into display names of VPN services and proxy programs, and
 * tidies such names for the user. The parsers split the output into lines, drop those that do not
 * count and collect a label for each match, without duplicates and in the order found. Two
 * different process matchers exist: one looks at whole paths to explain a tunnel, the other
 * compares just the executable name with a table. Nothing here runs a command or keeps state
 * between calls.
 */
#include "system/ThirdPartyProxies.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace
{
    // "/usr/local/bin/mihomo" gives "mihomo"; a line without a slash comes back whole.
    QString lastSegment(const QString &line)
    {
        return line.section(u'/', -1);
    }

    void addOnce(QStringList &list, const QString &value)
    {
        if (!list.contains(value))
            list.append(value);
    }
}

// A line such as `* (Connected) ... "Office"` yields Office. The opening bracket in the searched
// text matters: "(Disconnected)" does not contain "(Connected)".
QStringList macConnectedVpnNames(const QString &scutilOutput)
{
    static const QRegularExpression quoted(u"\"([^\"]+)\""_s);
    QStringList names;
    for (const QString &line : scutilOutput.split(u'\n')) {
        if (!line.contains(u"(Connected)"_s))
            continue;
        const QString lower = line.toLower();
        if (lower.contains(u"tailscale"_s) || lower.contains(u"zerotier"_s))
            continue;
        const auto match = quoted.match(line);
        if (!match.hasMatch())
            continue;
        const QString name = match.captured(1).trimmed();
        if (!name.isEmpty())
            addOnce(names, name);
    }
    return names;
}

// Lines are lowercased first, so the literals compared below must be lowercase as well.
QStringList macTunCoreOwners(const QString &psOutput, std::optional<bool> vergeTunEnabled)
{
    QStringList labels;
    for (const QString &raw : psOutput.split(u'\n')) {
        const QString p = raw.trimmed().toLower();
        if (p.isEmpty() || p.contains(u"melvora"_s) || p.contains(u"clash-verge-service"_s)
            || p.contains(u"tunwarden"_s))
            continue;
        const QString b = lastSegment(p);
        // This client's cores are settled here, with `continue` even when no label is added, so
        // that a later test cannot give them another label. An unknown setting compares unequal to
        // false and counts as on.
        if (b == u"verge-mihomo"_s || b == u"verge-mihomo-alpha"_s) {
            if (vergeTunEnabled != false)
                addOnce(labels, u"Clash Verge"_s);
            continue;
        }
        // Tests on the path come before tests on bare core names. A "mihomo" executable inside a
        // "clash party" bundle is thus labelled Clash Party and not with the generic label at the
        // end of the chain.
        if (p.contains(u"/torvane.app/"_s) && b == u"torvanecore"_s)
            addOnce(labels, u"Torvane(官方版)"_s);
        else if (p.contains(u"clash party"_s) || p.contains(u"mihomo party"_s) || p.contains(u"mihomo-party"_s))
            addOnce(labels, u"Clash Party"_s);
        else if (p.contains(u"clashx"_s))
            addOnce(labels, u"ClashX"_s);
        else if (p.contains(u"hiddify"_s))
            addOnce(labels, u"Hiddify"_s);
        else if (p.contains(u"karing"_s))
            addOnce(labels, u"Karing"_s);
        else if (p.contains(u"nekoray"_s) || p.contains(u"nekobox"_s))
            addOnce(labels, u"NekoBox"_s);
        else if (p.contains(u"v2rayn"_s))
            addOnce(labels, u"v2rayN"_s);
        else if (b == u"sing-box"_s)
            addOnce(labels, u"sing-box"_s);
        else if (b == u"mihomo"_s || b == u"clash-meta"_s)
            addOnce(labels, u"Clash 类代理软件"_s);
    }
    return labels;
}

// The whole executable name must equal a table key, so a helper with a longer name does not match.
// "clash-win64.exe" is cut to "clash-win64" and found. Several keys share one label, which addOnce
// then lists once.
QStringList matchOtherProxyProcesses(const QString &psOutput)
{
    static const QHash<QString, QString> programs {
        { u"verge-mihomo"_s, u"Clash Verge"_s },
        { u"verge-mihomo-alpha"_s, u"Clash Verge"_s },
        { u"clash-verge"_s, u"Clash Verge"_s },
        { u"clash verge"_s, u"Clash Verge"_s },
        { u"clash for windows"_s, u"Clash for Windows"_s },
        { u"clash-win64"_s, u"Clash for Windows"_s },
        { u"clash-meta"_s, u"Clash Meta"_s },
        { u"mihomo"_s, u"Clash Meta(mihomo)"_s },
        { u"mihomo-party"_s, u"Mihomo Party"_s },
        { u"v2rayn"_s, u"v2rayN"_s },
        { u"xray"_s, u"v2rayN / Xray"_s },
        { u"v2ray"_s, u"V2Ray"_s },
        { u"nekoray"_s, u"NekoBox"_s },
        { u"nekobox"_s, u"NekoBox"_s },
        { u"hiddify"_s, u"Hiddify"_s },
        { u"hiddifycli"_s, u"Hiddify"_s },
        { u"karing"_s, u"Karing"_s },
        { u"torvane"_s, u"Torvane(官方版)"_s },
        { u"sing-box"_s, u"sing-box"_s },
        { u"clashx"_s, u"ClashX"_s },
        { u"clashx meta"_s, u"ClashX Meta"_s },
        { u"surge"_s, u"Surge"_s },
        { u"shadowrocket"_s, u"Shadowrocket"_s },
        { u"stash"_s, u"Stash"_s },
        { u"quantumult x"_s, u"Quantumult X"_s },
        { u"daed"_s, u"daed"_s },
    };
    static const QRegularExpression lineBreak(u"\r?\n"_s);
    QStringList names;
    for (const QString &raw : psOutput.split(lineBreak)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QString key = lastSegment(line).toLower();
        if (key.endsWith(u".exe"_s))
            key.chop(4);
        if (key == u"clash-verge-service"_s)
            continue;
        if (const auto it = programs.constFind(key); it != programs.cend())
            addOnce(names, *it);
    }
    return names;
}

// The comparisons are case-sensitive, and a name that matches none of them is returned without its
// prefix: "vpn:Office" gives "Office".
QString thirdPartyProxyDisplayName(const QString &name)
{
    const QString bare = name.startsWith(u"vpn:"_s) ? name.mid(4) : name;
    if (bare == u"clash verge"_s || bare == u"clash-verge"_s)
        return u"Clash Verge"_s;
    if (bare == u"clashx"_s)
        return u"ClashX"_s;
    if (bare == u"clash meta"_s)
        return u"Clash Meta"_s;
    if (bare == u"mihomo-party"_s)
        return u"Mihomo Party"_s;
    if (bare == u"sing-box"_s || bare == u"singbox"_s)
        return u"sing-box"_s;
    return bare;
}

QString userFacingProxyName(const QString &name)
{
    // Accepts ASCII and full-width brackets, and takes the spaces before them away too. The end
    // anchor leaves the same words alone in the middle of a name.
    static const QRegularExpression serviceMode(u"\\s*[（(]服务模式[)）]$"_s);
    QString result = name;
    result.remove(serviceMode);
    return result;
}
