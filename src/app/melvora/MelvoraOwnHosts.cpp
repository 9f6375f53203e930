/*
 * Decides by domain name whether a host or URL belongs to the service. The URL tests extract a
 * host and pass it to the host tests, which all end in the suffix comparison of
 * isMelvoraHostUnder() against one of the lists. An empty host matches nothing, so text that does
 * not parse is refused.
 */
#include "melvora/MelvoraOwnHosts.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace MelvoraDomains
{
    const QStringList &current()
    {
        // Entries must be lower case without a leading dot: the comparison lower-cases the host
        // but not the domain.
        static const QStringList domains {
            u"melvora.com"_s,
            u"melvora.net"_s,
            u"melvora.io"_s,
            u"melvora.app"_s,
            u"melvora.co"_s,
            u"melvora.org"_s,
            u"melvora.cc"_s,
            u"melvora.link"_s,
            u"mlvr.net"_s,
            u"mvpanel.net"_s,
            u"melvora-cdn.com"_s,
            u"melvora.duckdns.org"_s,
        };
        return domains;
    }

    const QStringList &all()
    {
        // Built from current(), so a domain added there is recognised by isMelvoraOwnHost() too.
        static const QStringList domains = current()
            + QStringList {
                  u"melvora.xyz"_s,
                  u"melvora.top"_s,
                  u"mlvra.com"_s,
                  u"melvora-panel.duckdns.org"_s,
                  u"melvora.mooo.com"_s,
                  u"melvora.ddns.net"_s,
                  u"melvora.dynu.net"_s,
                  u"melvora.freeddns.org"_s,
              };
        return domains;
    }

    const QStringList &freeDnsParents()
    {
        static const QStringList domains {
            u"duckdns.org"_s,
            u"mooo.com"_s,
            u"ddns.net"_s,
            u"dynu.net"_s,
            u"freeddns.org"_s,
        };
        return domains;
    }
}

namespace
{
    QString lenientUrlHost(const QString &url)
    {
        // Text without a scheme, such as "melvora.com/x", parses as a bare path; its host is empty
        // and the tests answer false.
        const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
        return parsed.isValid() ? parsed.host() : QString();
    }
}

bool isMelvoraHostUnder(const QString &host, const QString &domain)
{
    if (host.isEmpty() || domain.isEmpty())
        return false;
    const QString lower = host.toLower();
    // The added dot keeps the match on a label boundary: "panel.melvora.com" is under
    // "melvora.com", "notmelvora.com" is not.
    return lower == domain || lower.endsWith(u'.' + domain);
}

bool isMelvoraHostUnderAny(const QString &host, const QStringList &domains)
{
    for (const QString &domain : domains) {
        if (isMelvoraHostUnder(host, domain))
            return true;
    }
    return false;
}

bool isMelvoraCurrentHost(const QString &host)
{
    return isMelvoraHostUnderAny(host, MelvoraDomains::current());
}

bool isMelvoraOwnHost(const QString &host)
{
    return isMelvoraHostUnderAny(host, MelvoraDomains::all());
}

bool isMelvoraProfileUrl(const QString &url)
{
    return isMelvoraOwnHost(lenientUrlHost(url));
}

bool isMelvoraCurrentProfileUrl(const QString &url)
{
    return isMelvoraCurrentHost(lenientUrlHost(url));
}

bool isMelvoraOwnSubscriptionUrl(const QString &url, const QStringList &trustedHosts)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    // QUrl lower-cases the scheme while parsing, so "HTTPS" passes as well.
    if (!parsed.isValid() || parsed.scheme() != "https"_L1)
        return false;
    const QString host = parsed.host().toLower();
    if (host.isEmpty())
        return false;
    // These entries must equal the whole host; unlike the service domains below, they do not cover
    // subdomains.
    for (const QString &trusted : trustedHosts) {
        if (trusted.toLower() == host)
            return true;
    }
    return isMelvoraOwnHost(host);
}
