#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

#include "enum/Enums.h"

class MelvoraConnPrefs;
class System;

/// What the TUN decisions and route checks ask of the platform.
class TunPlatform
{
public:
    virtual ~TunPlatform() = default;

    /// Gives the core the rights TUN needs; `none` when it has them.
    virtual QCoro::Task<AuthorizeCode> authorizeCore() = 0;
    /// Who else owns the tunnel route, if anyone.
    virtual QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() = 0;
    [[nodiscard]] virtual QString thirdPartyDisplayName(const QString &owner) const = 0;
    /// Whether public traffic leaves through the core's TUN interface.
    virtual QCoro::Task<bool> verifyTunTransport() = 0;
    /// Whether the system proxy settings fully point at `port`.
    virtual QCoro::Task<bool> verifySystemProxy(int port) = 0;
    /// The user's own wish for the system proxy.
    [[nodiscard]] virtual bool userWantsSystemProxy() const = 0;
    virtual void rememberUserSystemProxy(bool on) = 0;
};

/// The platform services and the preferences of this client.
class SystemTunPlatform final : public TunPlatform
{
public:
    SystemTunPlatform(System &system, MelvoraConnPrefs &connPrefs);

    QCoro::Task<AuthorizeCode> authorizeCore() override;
    QCoro::Task<std::optional<QString>> detectThirdPartyTunnel() override;
    [[nodiscard]] QString thirdPartyDisplayName(const QString &owner) const override;
    QCoro::Task<bool> verifyTunTransport() override;
    QCoro::Task<bool> verifySystemProxy(int port) override;
    [[nodiscard]] bool userWantsSystemProxy() const override;
    void rememberUserSystemProxy(bool on) override;

private:
    System &m_system;
    MelvoraConnPrefs &m_connPrefs;
};
