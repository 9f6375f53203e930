/*
 * Sorts incoming links and hands their payload to the matching handler. handleLink sends browser
 * sign-in links straight to their own handler; the others go through dispatch, which parses them
 * and picks the web login or the install handler. While those two handlers are not set, before
 * initAppLinksListen or after destroy, links collect in m_waiting.
 */
#include "manager/LinkManager.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <utility>

using namespace Qt::StringLiterals;

bool isWebLoginCode(const QString &code)
{
    // The anchors pin the whole text; a dollar sign at the end would also let a trailing line
    // break through.
    static const QRegularExpression pattern(u"\\A[A-Za-z0-9-]{16,64}\\z"_s);
    return pattern.match(code).hasMatch();
}

std::optional<AppLink> AppLinks::parse(const QUrl &url)
{
    if (!url.isValid())
        return std::nullopt;
    const QUrlQuery query(url);
    if (url.scheme() == u"morvix"_s && url.host() == u"login"_s) {
        if (!query.hasQueryItem(u"verify"_s))
            return std::nullopt;
        const QString code = query.queryItemValue(u"verify"_s, QUrl::FullyDecoded);
        if (!isWebLoginCode(code))
            return std::nullopt;
        return AppLink { AppLink::Kind::webLogin, code };
    }
    if (url.host() == u"install-config"_s && query.hasQueryItem(u"url"_s))
        return AppLink { AppLink::Kind::installConfig, query.queryItemValue(u"url"_s, QUrl::FullyDecoded) };
    return std::nullopt;
}

LinkManager::LinkManager(LogSink log, QObject *parent)
    : QObject(parent)
    , m_log(std::move(log))
{
}

void LinkManager::initAppLinksListen(Handler installConfig, Handler webLogin)
{
    m_log(u"initAppLinksListen"_s);
    // Drops the old handlers but leaves the waiting links and the browser sign-in handler alone.
    destroy();
    m_installConfig = std::move(installConfig);
    m_webLogin = std::move(webLogin);
    m_listening = true;
    // The queue is emptied before the loop, so a handler that calls back into this object cannot
    // alter the list being walked or get a link twice.
    const QList<QUrl> waiting = std::exchange(m_waiting, {});
    for (const QUrl &url : waiting)
        dispatch(url);
}

void LinkManager::destroy()
{
    m_listening = false;
    m_installConfig = {};
    m_webLogin = {};
}

void LinkManager::setBrowserSignInHandler(std::function<void(const QUrl &)> handler)
{
    m_browserSignIn = std::move(handler);
}

void LinkManager::handleLink(const QUrl &url)
{
    if (url.scheme().compare(u"melvora"_s, Qt::CaseInsensitive) == 0
        && url.host().compare(u"auth"_s, Qt::CaseInsensitive) == 0) {
        // The query carries a sign-in token: log scheme and host only.
        m_log(u"onAppLink: melvora://auth"_s);
        if (m_browserSignIn)
            m_browserSignIn(url);
        return;
    }
    if (m_listening) {
        dispatch(url);
        return;
    }
    // The first eight links are kept in order of arrival; a ninth is dropped.
    if (m_waiting.size() < maxWaitingLinks)
        m_waiting.push_back(url);
}

void LinkManager::dispatch(const QUrl &url)
{
    // Only scheme and host: the query carries a sign-in code or a subscription address.
    m_log(u"onAppLink: "_s + url.scheme() + u"://"_s + url.host());
    const std::optional<AppLink> link = AppLinks::parse(url);
    if (!link)
        return;
    const Handler &handler = link->kind == AppLink::Kind::webLogin ? m_webLogin : m_installConfig;
    if (handler)
        handler(link->value);
}
