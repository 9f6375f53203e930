#pragma once

#include <QCoroTask>
#include <QStringList>

#include "network/RemoteConfigTargets.h"
#include "json/Json.h"

/// For tests without the service's session: no panel hosts of the
/// service's own, and nothing of the update manifest applied.
class NoRemotePanelHosts final : public IRemotePanelHosts
{
public:
    [[nodiscard]] QStringList currentHosts() const override { return {}; }
    [[nodiscard]] QCoro::Task<> applyRemote(Json) override { co_return; }
};
