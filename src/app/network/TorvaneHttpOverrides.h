#pragma once

#include <QNetworkProxyFactory>
#include <QString>
#include <QUrl>

#include <functional>

/// What the proxy rule reads at every lookup.
struct ProxyRuleInputs
{
    /// The connection is up.
    bool isStart = false;
    /// The connection is suspended (for instance on an excluded Wi-Fi network).
    bool suspended = false;
    /// The core's local mixed port.
    int mixedPort = 0;

    bool operator==(const ProxyRuleInputs &) const = default;
};

/// The process-wide HTTP proxy rule: while the connection is up and not
/// suspended, the client's own HTTP goes through the core's mixed port;
/// requests to 127.0.0.1 and everything while disconnected go direct. Every
/// connection consults the rule, so a change applies to the next connection.
class TorvaneHttpOverrides final : public QNetworkProxyFactory
{
public:
    /// Called for every lookup, also from other threads when they open
    /// sockets: it must be safe to call from any thread.
    using InputsSource = std::function<ProxyRuleInputs()>;

    explicit TorvaneHttpOverrides(InputsSource inputs);
    ~TorvaneHttpOverrides() override;

    /// The proxy choice text for a connection to url: "DIRECT" or
    /// "PROXY localhost:<mixed port>".
    QString handleFindProxy(const QUrl &url) const;

    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;

    /// Makes a rule reading inputs the process's proxy factory (Qt owns it
    /// from then on). Call once the state it reads exists.
    static void install(InputsSource inputs);
    /// The installed rule, or null before install().
    static TorvaneHttpOverrides *installed();
    /// The installed rule's choice for url; "DIRECT" while none is installed.
    static QString findProxy(const QUrl &url);

private:
    InputsSource m_inputs;
};
