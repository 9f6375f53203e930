/*
 * Builds a table that maps a fixed list of domain patterns to one DNS-over-HTTPS resolver, and
 * hands the same read-only table to every caller.
 */
#include "BuiltinNameservers.h"

#include <QStringList>

using namespace Qt::StringLiterals;

const TextMap &builtinNameserverPolicy()
{
    // The lambda runs once, on the first call; C++ makes this initialisation thread-safe. The
    // returned reference stays valid until static objects are destroyed at program end.
    static const TextMap policy = [] {
        const QString resolver = u"https://223.5.5.5/dns-query"_s;
        const QStringList patterns {
            u"geosite:apple"_s,
            // Apple services.
            u"+.apple.com"_s,
            u"+.icloud.com"_s,
            u"+.icloud-content.com"_s,
            u"+.mzstatic.com"_s,
            u"+.cdn-apple.com"_s,
            u"+.apple-cloudkit.com"_s,
            // Reddit.
            u"+.reddit.com"_s,
            u"+.redd.it"_s,
            u"+.redditmedia.com"_s,
            u"+.redditstatic.com"_s,
            // The service's panel, website and link domains.
            u"+.melvora.com"_s,
            u"+.melvora.net"_s,
            u"+.melvora.io"_s,
            u"+.melvora.app"_s,
            u"+.melvora.co"_s,
            u"+.melvora.org"_s,
            u"+.melvora.cc"_s,
            u"+.melvora.link"_s,
            u"+.mlvr.net"_s,
            u"+.mvpanel.net"_s,
            u"+.melvora-cdn.com"_s,
            u"+.melvora.xyz"_s,
            u"+.melvora.top"_s,
            u"+.mlvra.com"_s,
        };
        TextMap table;
        // Entries go in following the list, so moving a pattern above changes its place in the
        // insertion order.
        for (const QString &pattern : patterns)
            table.insert(pattern, resolver);
        return table;
    }();
    return policy;
}
