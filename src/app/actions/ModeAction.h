#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "common/OwnerLifetime.h"
#include "enum/Enums.h"
#include "models/Group.h"

class GlobalState;
class ProxiesAction;

/// Changes the routing mode and keeps the "GLOBAL" group pointed at a usable
/// proxy in global mode.
class ModeAction final
{
public:
    struct Dependencies
    {
        GlobalState &global;
        ProxiesAction &proxies;
        /// Records the choice in the current profile (the profiles action).
        std::function<void(const QString &group, const QString &proxy)> rememberSelection {};
    };

    explicit ModeAction(Dependencies dependencies);

    void changeMode(Mode mode);
    QCoro::Task<> repairGlobalBinding();

    /// The concrete proxy behind `name`, following the selections of nested
    /// groups (at most eight names); nothing for a reserved name, a loop or a
    /// dead end.
    [[nodiscard]] static std::optional<QString> resolveConcreteProxy(
        const QList<Group> &groups, const std::optional<QString> &name);

private:
    Dependencies m_deps;
    /// Waits that end after the action went stop there.
    OwnerLifetime m_lifetime;
};
