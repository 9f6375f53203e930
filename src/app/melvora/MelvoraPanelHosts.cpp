/*
 * Keeps the ordered list of panel addresses: hosts received at run time first, then the built-in
 * ones. Lists passed to apply() and those read back by load() go through the same filter, which
 * reduces each entry to a plain https origin on an accepted domain. apply() stores the filtered
 * list in the preferences, load() restores it, and hosts() merges it with the built-in bases.
 */
#include "melvora/MelvoraPanelHosts.h"

#include <QUrl>

#include "melvora/MelvoraOwnHosts.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

namespace
{
    // A lenient parse of a trimmed text as an https URL on a trusted host
    // without port, credentials, query or fragment.
    std::optional<QUrl> trustedHttpsUrl(const QString &text)
    {
        const QUrl url(text.trimmed(), QUrl::TolerantMode);
        if (!url.isValid() || url.scheme() != "https"_L1 || url.host().isEmpty())
            return std::nullopt;
        // port() is -1 only when the text names no port, so even an explicit ":443" is refused.
        if (url.port() != -1 || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
            return std::nullopt;
        if (!isMelvoraTrustedRemoteHost(url.host().toLower()))
            return std::nullopt;
        return url;
    }

    QStringList sanitizedHostTexts(const QList<std::optional<QString>> &entries)
    {
        QStringList result;
        for (const auto &entry : entries) {
            // The limit counts accepted hosts, so rejected or repeated entries do not use it up.
            if (result.size() >= MelvoraPanelHosts::maxRemoteHosts)
                break;
            if (!entry)
                continue;
            const auto url = trustedHttpsUrl(*entry);
            if (!url)
                continue;
            const QString path = url->path();
            if (!path.isEmpty() && path != "/"_L1)
                continue;
            const QString origin = u"https://"_s + url->host().toLower();
            if (!result.contains(origin))
                result.append(origin);
        }
        return result;
    }
}

const QStringList &melvoraBuiltInPanelBases()
{
    static const QStringList bases {
        u"https://panel.melvora.com"_s,
        u"https://panel.melvora.net"_s,
        u"https://api.melvora.io"_s,
        u"https://panel.mlvr.net"_s,
        u"https://panel.melvora.app"_s,
        u"https://melvora.com"_s,
    };
    return bases;
}

QStringList sanitizeRemotePanelHosts(const Json &value)
{
    if (!value.is_array())
        return {};
    QList<std::optional<QString>> entries;
    for (const Json &element : value) {
        if (element.is_string())
            entries.append(QString::fromStdString(element.get<std::string>()));
        else
            entries.append(std::nullopt);
        // Later elements are never looked at once 8 hosts are found; a list
        // of texts is short either way.
    }
    return sanitizedHostTexts(entries);
}

QStringList sanitizeRemotePanelHosts(const QStringList &value)
{
    QList<std::optional<QString>> entries;
    for (const QString &text : value)
        entries.append(text);
    return sanitizedHostTexts(entries);
}

bool isMelvoraTrustedRemoteHost(const QString &host)
{
    const QString lower = host.toLower();
    // Uses the current domains only, so a host under an earlier service domain is refused here
    // although isMelvoraOwnHost() accepts it.
    if (lower.isEmpty() || !isMelvoraCurrentHost(lower))
        return false;
    // Some current domains are themselves names under a free-DNS parent: "melvora.duckdns.org"
    // passes the test above and is refused here.
    return !isMelvoraHostUnderAny(lower, MelvoraDomains::freeDnsParents());
}

std::optional<QString> sanitizeRemoteBaseUrl(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    const auto url = trustedHttpsUrl(QString::fromStdString(value.get<std::string>()));
    if (!url)
        return std::nullopt;
    // Unlike the host list, a base URL may have a path. The encoded form keeps escapes such as
    // "%20" intact, and an empty path becomes "/".
    const QString path = url->path(QUrl::FullyEncoded);
    return u"https://"_s + url->host().toLower() + (path.isEmpty() ? u"/"_s : path);
}

MelvoraPanelHosts::MelvoraPanelHosts(Preferences &preferences, QStringList builtInBases)
    : m_preferences(preferences)
    , m_builtIn(std::move(builtInBases))
{
}

QStringList MelvoraPanelHosts::hosts() const
{
    if (m_remote.isEmpty())
        return m_builtIn;
    QStringList result = m_remote;
    for (const QString &base : m_builtIn) {
        if (!result.contains(base))
            result.append(base);
    }
    return result;
}

QCoro::Task<> MelvoraPanelHosts::apply(Json value)
{
    const QStringList sanitized = sanitizeRemotePanelHosts(value);
    // An empty or wholly rejected list never removes hosts.
    if (sanitized.isEmpty() || sanitized == m_remote)
        co_return;
    // Set before the write, so hosts() offers the new list at once and keeps it for this run even
    // if storing fails.
    m_remote = sanitized;
    auto stored = m_preferences.setStringList(QString::fromLatin1(preferenceKey), sanitized);
    const bool ok = co_await std::move(stored);
    Q_UNUSED(ok); // a failed write only means the next start uses the older list
}

QCoro::Task<> MelvoraPanelHosts::load()
{
    const auto stored = m_preferences.getStringList(QString::fromLatin1(preferenceKey));
    // Filtered again on reading, so a stored host that the present rules refuse drops out. Unlike
    // apply(), this replaces m_remote even with an empty list.
    m_remote = sanitizeRemotePanelHosts(stored.value_or(QStringList {}));
    co_return;
}
