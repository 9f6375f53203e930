#pragma once

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <functional>

/// Proxy choices written as text: "DIRECT", or "PROXY " followed by host,
/// colon and port; several choices separated by ";" are tried in order.
namespace ProxyChoice
{
    inline constexpr QLatin1StringView direct { "DIRECT" };

    /// The choice text as Qt proxies; an empty or unreadable text is direct.
    QList<QNetworkProxy> toNetworkProxies(QStringView choice);

    /// The address a proxy query is about (built from host and port for plain sockets).
    QUrl urlOf(const QNetworkProxyQuery &query);

    /// The proxy that the process environment names for url (http_proxy,
    /// https_proxy and no_proxy, lower case before upper case); a proxy
    /// without a port gets 1080, credentials in it are ignored.
    QString fromEnvironment(
        const QUrl &url, const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
}

/// A proxy factory that asks a function for each connection's choice text.
class ProxyChoiceFactory final : public QNetworkProxyFactory
{
public:
    using FindProxy = std::function<QString(const QUrl &)>;

    explicit ProxyChoiceFactory(FindProxy findProxy);

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;

private:
    FindProxy m_findProxy;
};
