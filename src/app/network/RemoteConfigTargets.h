#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "json/JsonFwd.h"

// Where the remote values of the update manifest go. The service's session
// and client features implement these.

/// The service's panel base addresses ("https://" and a host, no trailing "/").
class IRemotePanelHosts
{
public:
    virtual ~IRemotePanelHosts() = default;

    /// The current list, in order.
    [[nodiscard]] virtual QStringList currentHosts() const = 0;

    /// Takes the manifest's "panel_hosts" member as found (null when missing),
    /// sanitises it and, when it yields a new non-empty list, adopts and stores
    /// it. Never throws.
    [[nodiscard]] virtual QCoro::Task<> applyRemote(Json value) = 0;
};

/// The base address of the invitation page.
class IRemoteInviteBase
{
public:
    virtual ~IRemoteInviteBase() = default;

    /// Takes the manifest's "invite_base" member as found (null when missing);
    /// a value that passes the service's address vetting replaces the base for
    /// the rest of the process. Never throws.
    virtual void applyRemote(const Json &value) = 0;
};

/// The service's remote application configuration.
class IRemoteAppConfig
{
public:
    virtual ~IRemoteAppConfig() = default;

    /// Takes the manifest's "app_config" member as found (null when missing),
    /// merges it into the remote configuration and stores it. Never throws.
    [[nodiscard]] virtual QCoro::Task<> applyRemote(Json value) = 0;
};
