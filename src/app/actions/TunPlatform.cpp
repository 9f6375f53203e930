/*
 * Answers the TUN questions by passing them on to the platform services and, for the user's system
 * proxy wish, to the stored connection preferences. It holds both by reference and keeps no state
 * of its own, so they must outlive it.
 */
#include "TunPlatform.h"

#include <QCoroTask>

#include "melvora/MelvoraConnPrefs.h"
#include "settings/Preferences.h"
#include "system/System.h"
#include "system/ThirdPartyProxies.h"

SystemTunPlatform::SystemTunPlatform(System &system, MelvoraConnPrefs &connPrefs)
    : m_system(system)
    , m_connPrefs(connPrefs)
{
}

QCoro::Task<AuthorizeCode> SystemTunPlatform::authorizeCore()
{
    auto authorizing = m_system.authorizeCore();
    const auto code = co_await std::move(authorizing);
    // A tool that cannot start is a refusal: TUN stays off.
    co_return code ? *code : AuthorizeCode::error;
}

QCoro::Task<std::optional<QString>> SystemTunPlatform::detectThirdPartyTunnel()
{
    // No coroutine of its own: the service's task goes straight to the caller, who awaits it.
    return m_system.detectThirdPartyTunnel();
}

QString SystemTunPlatform::thirdPartyDisplayName(const QString &owner) const
{
    // A plain lookup by owner that needs neither the services nor the preferences.
    return thirdPartyProxyDisplayName(owner);
}

QCoro::Task<bool> SystemTunPlatform::verifyTunTransport()
{
    return m_system.verifyDesktopTunTransport();
}

QCoro::Task<bool> SystemTunPlatform::verifySystemProxy(int port)
{
    return m_system.verifyDesktopSystemProxy(port);
}

bool SystemTunPlatform::userWantsSystemProxy() const
{
    return m_connPrefs.userWantsSystemProxy();
}

void SystemTunPlatform::rememberUserSystemProxy(bool on)
{
    m_connPrefs.rememberUserSystemProxy(on);
}
