/*
 * Turns the connection state into a proxy choice text and serves it to Qt through queryProxy and
 * to direct callers through findProxy. Both paths end in handleFindProxy, which reads the inputs
 * afresh for a lookup. A file-level pointer tracks the installed rule, and the rule's destructor
 * clears it.
 */
#include "network/TorvaneHttpOverrides.h"

#include "common/CommonPrint.h"
#include "common/SecretRedaction.h"
#include "network/ProxyChoice.h"

using namespace Qt::StringLiterals;

namespace
{
    TorvaneHttpOverrides *g_installed = nullptr;
}

TorvaneHttpOverrides::TorvaneHttpOverrides(InputsSource inputs)
    : m_inputs(std::move(inputs))
{
}

TorvaneHttpOverrides::~TorvaneHttpOverrides()
{
    // A rule that was built but is not the installed one must leave the pointer alone.
    if (g_installed == this)
        g_installed = nullptr;
}

QString TorvaneHttpOverrides::handleFindProxy(const QUrl &url) const
{
    // Decided before the inputs are read. Only this literal matches: the host name localhost goes
    // on to the rule below.
    if (url.host() == "127.0.0.1"_L1)
        return ProxyChoice::direct;
    // An empty function yields the defaults, where isStart is false, so the answer is direct.
    const ProxyRuleInputs inputs = m_inputs ? m_inputs() : ProxyRuleInputs {};
    appLog(redactSecrets(u"find "_s + url.toString() + u" proxy: "_s + (inputs.isStart ? u"true"_s : u"false"_s)));
    if (!inputs.isStart || inputs.suspended)
        return ProxyChoice::direct;
    return u"PROXY localhost:"_s + QString::number(inputs.mixedPort);
}

QList<QNetworkProxy> TorvaneHttpOverrides::queryProxy(const QNetworkProxyQuery &query)
{
    return ProxyChoice::toNetworkProxies(handleFindProxy(ProxyChoice::urlOf(query)));
}

void TorvaneHttpOverrides::install(InputsSource inputs)
{
    auto *overrides = new TorvaneHttpOverrides(std::move(inputs));
    // Qt deletes the previous factory here, which clears g_installed.
    QNetworkProxyFactory::setApplicationProxyFactory(overrides);
    g_installed = overrides;
}

TorvaneHttpOverrides *TorvaneHttpOverrides::installed()
{
    return g_installed;
}

QString TorvaneHttpOverrides::findProxy(const QUrl &url)
{
    return g_installed ? g_installed->handleFindProxy(url) : QString(ProxyChoice::direct);
}
