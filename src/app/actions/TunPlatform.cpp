#include "TunPlatform.h"

#include <QCoroTask>

#include "common/System.h"
#include "common/ThirdPartyProxies.h"
#include "melvora/MelvoraConnPrefs.h"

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
    auto detecting = m_system.detectThirdPartyTunnel();
    auto owner = co_await std::move(detecting);
    co_return owner;
}

QString SystemTunPlatform::thirdPartyDisplayName(const QString &owner) const
{
    return thirdPartyProxyDisplayName(owner);
}

QCoro::Task<bool> SystemTunPlatform::verifyTunTransport()
{
    auto verifying = m_system.verifyDesktopTunTransport();
    const bool ok = co_await std::move(verifying);
    co_return ok;
}

QCoro::Task<bool> SystemTunPlatform::verifySystemProxy(int port)
{
    auto verifying = m_system.verifyDesktopSystemProxy(port);
    const bool ok = co_await std::move(verifying);
    co_return ok;
}

bool SystemTunPlatform::userWantsSystemProxy() const
{
    return m_connPrefs.userWantsSystemProxy();
}

void SystemTunPlatform::rememberUserSystemProxy(bool on)
{
    m_connPrefs.rememberUserSystemProxy(on);
}
