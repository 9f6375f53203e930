/*
 * Converts between proxy choices written as text and Qt's proxy objects. For each connection,
 * ProxyChoiceFactory turns Qt's query into an address with urlOf, passes that to its function and
 * parses the returned text with toNetworkProxies. fromEnvironment writes the same text form, so
 * its result can be fed to that parser. Text that yields no usable proxy ends as a direct
 * connection, not as an error.
 */
#include "network/ProxyChoice.h"

using namespace Qt::StringLiterals;

QList<QNetworkProxy> ProxyChoice::toNetworkProxies(QStringView choice)
{
    QList<QNetworkProxy> proxies;
    for (QStringView part : choice.split(u';', Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (part.compare(direct, Qt::CaseInsensitive) == 0) {
            proxies.append(QNetworkProxy::NoProxy);
            continue;
        }
        if (!part.startsWith("PROXY "_L1, Qt::CaseInsensitive))
            continue;
        const QStringView address = part.mid(6).trimmed();
        // The last colon separates the port, because an IPv6 host has colons of its own:
        // "[::1]:8080" gives "[::1]" and 8080. The brackets come off below.
        const qsizetype colon = address.lastIndexOf(u':');
        if (colon <= 0)
            continue;
        bool ok = false;
        const uint port = address.mid(colon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            continue;
        QString host = address.left(colon).toString();
        if (host.startsWith(u'[') && host.endsWith(u']'))
            host = host.mid(1, host.size() - 2);
        proxies.append(QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(port)));
    }
    // Reached for an empty text and also when each part was skipped, so the returned list has at
    // least one entry.
    if (proxies.isEmpty())
        proxies.append(QNetworkProxy::NoProxy);
    return proxies;
}

QString ProxyChoice::fromEnvironment(const QUrl &url, const QProcessEnvironment &environment)
{
    auto variable = [&environment](const QString &name) {
        const QString lower = environment.value(name);
        // A lower-case variable that is set but empty counts as unset, and the upper-case one is
        // used.
        return lower.isEmpty() ? environment.value(name.toUpper()) : lower;
    };

    const QString host = url.host().toLower();
    const QStringList exclusions = variable(u"no_proxy"_s).split(u',', Qt::SkipEmptyParts);
    for (const QString &entry : exclusions) {
        QString name = entry.trimmed().toLower();
        if (name == "*"_L1)
            return direct;
        if (name.startsWith(u'[') && name.endsWith(u']'))
            name = name.mid(1, name.size() - 2);
        if (name.startsWith(u'.'))
            name.remove(0, 1);
        // The added dot keeps matches on label borders: "example.com" covers "a.example.com" but
        // not "myexample.com".
        if (!name.isEmpty() && (host == name || host.endsWith(u'.' + name)))
            return direct;
    }

    QString proxy;
    if (url.scheme() == "http"_L1)
        proxy = variable(u"http_proxy"_s);
    else if (url.scheme() == "https"_L1)
        proxy = variable(u"https_proxy"_s);
    proxy = proxy.trimmed();
    if (proxy.isEmpty())
        return direct;
    if (const qsizetype scheme = proxy.indexOf("://"_L1); scheme >= 0)
        proxy = proxy.mid(scheme + 3);
    if (const qsizetype slash = proxy.indexOf(u'/'); slash >= 0)
        proxy.truncate(slash);
    // Cuts at the last "@", so a password may contain one: "user:p@ss@host:3128" becomes
    // "host:3128".
    if (const qsizetype at = proxy.lastIndexOf(u'@'); at >= 0)
        proxy = proxy.mid(at + 1);
    if (proxy.isEmpty())
        return direct;
    // In a bracketed IPv6 address a colon alone proves no port: "[::1]" becomes "[::1]:1080",
    // while "[::1]:3128" stays as it is.
    const bool bracketed = proxy.startsWith(u'[');
    const bool hasPort = bracketed ? proxy.contains("]:"_L1) : proxy.contains(u':');
    if (!hasPort)
        proxy += ":1080"_L1;
    return u"PROXY "_s + proxy;
}

QUrl ProxyChoice::urlOf(const QNetworkProxyQuery &query)
{
    QUrl url = query.url();
    if (url.isEmpty()) {
        // Plain sockets ask by host and port only.
        url.setScheme(query.protocolTag().isEmpty() ? u"tcp"_s : query.protocolTag());
        url.setHost(query.peerHostName());
        url.setPort(query.peerPort());
    }
    return url;
}

ProxyChoiceFactory::ProxyChoiceFactory(FindProxy findProxy)
    : m_findProxy(std::move(findProxy))
{
}

QList<QNetworkProxy> ProxyChoiceFactory::queryProxy(const QNetworkProxyQuery &query)
{
    return ProxyChoice::toNetworkProxies(
        m_findProxy ? m_findProxy(ProxyChoice::urlOf(query)) : QString(ProxyChoice::direct));
}
