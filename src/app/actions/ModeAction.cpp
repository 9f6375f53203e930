/*
 * Writes the chosen mode into the configuration and, for global mode, repairs the selection of the
 * "GLOBAL" group. changeMode starts repairGlobalBinding without waiting for it. The repair follows
 * nested selections through resolveConcreteProxy to see whether a real proxy stands behind a
 * candidate, then asks the proxies action to switch. The mode has to be written first, because the
 * repair reads it back and leaves in any other mode.
 */
#include "ModeAction.h"

#include "GlobalState.h"
#include "ProxiesAction.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

using namespace Qt::StringLiterals;

namespace
{
    const QString globalGroupName = u"GLOBAL"_s;

    bool isReservedProxyName(const QString &name)
    {
        return name == u"DIRECT"_s || name == u"REJECT"_s || name == u"COMPATIBLE"_s;
    }

    // The pointer leads into `groups` and is valid only while that list lives unchanged; null when
    // no group has the name.
    const Group *groupNamed(const QList<Group> &groups, const QString &name)
    {
        for (const Group &group : groups)
            if (group.name == name)
                return &group;
        return nullptr;
    }
}

ModeAction::ModeAction(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

void ModeAction::changeMode(Mode mode)
{
    StateContainer &container = m_deps.global.container();
    container.notifier(patchClashConfigProvider).update([mode](PatchClashConfig config) {
        config.mode = mode;
        return config;
    });
    if (mode == Mode::global) {
        m_deps.proxies.updateCurrentGroupName(globalGroupName);
        QCoro::connect(repairGlobalBinding(), &container, [] {});
    }
    container.notifier(checkIpNumProvider).add();
}

std::optional<QString> ModeAction::resolveConcreteProxy(const QList<Group> &groups, const std::optional<QString> &name)
{
    constexpr int maxNames = 8;
    std::optional<QString> current = name;
    // With "Main" set to "Auto" and "Auto" set to "HK 1", the third pass finds no group called "HK
    // 1" and returns it. The limit ends loops such as A to B to A.
    for (int examined = 0; examined < maxNames; ++examined) {
        if (!current || current->isEmpty() || isReservedProxyName(*current))
            return std::nullopt;
        const Group *group = groupNamed(groups, *current);
        // A name that is not a group is taken to be a proxy; no member list is consulted.
        if (!group)
            return current;
        if (!group->now || group->now->isEmpty() || *group->now == group->name)
            return std::nullopt;
        current = group->now;
    }
    return std::nullopt;
}

QCoro::Task<> ModeAction::repairGlobalBinding()
{
    StateContainer &container = m_deps.global.container();
    if (container.read(patchClashConfigProvider).mode != Mode::global)
        co_return;
    // `global` and `master` point into this copy, so it must stay in scope while they are used.
    const QList<Group> groups = container.read(groupsProvider).get();
    const Group *global = groupNamed(groups, globalGroupName);
    if (!global)
        co_return;
    // The first selector other than "GLOBAL" counts as the master, so the order of the groups
    // decides.
    const Group *master = nullptr;
    for (const Group &group : groups) {
        if (group.name != globalGroupName && group.type == GroupType::Selector) {
            master = &group;
            break;
        }
    }
    const std::optional<QString> behindMaster
        = master ? resolveConcreteProxy(groups, master->name) : std::optional<QString>();
    bool masterListed = false;
    if (master)
        for (const Proxy &member : global->all)
            masterListed = masterListed || member.name == master->name;
    // Binding to the master itself lets later choices in it carry over. With master "Main" set to
    // "HK 1", the target is "Main" if "GLOBAL" lists it, else "HK 1". If the master leads to no
    // proxy, the one behind the present "GLOBAL" selection is used.
    std::optional<QString> target;
    if (master && behindMaster && masterListed)
        target = master->name;
    else if (behindMaster)
        target = behindMaster;
    else
        target = resolveConcreteProxy(groups, global->now);
    if (!target) {
        m_deps.global.log(u"[MODE-DIAG] global repair failed reason=no-available-proxy"_s, LogLevel::info);
        co_return;
    }
    const QString was = global->now.value_or(QString());
    if (global->now == target) {
        m_deps.global.log(u"[MODE-DIAG] global now="_s + *target + u" (already bound)"_s, LogLevel::info);
        co_return;
    }
    m_deps.global.log(u"[MODE-DIAG] mode=global master="_s + (master ? master->name : u"null"_s) + u" resolved="_s
            + *target + u" was="_s + was,
        LogLevel::info);
    const QString chosen = *target;
    auto changing = m_lifetime.guard(m_deps.proxies.changeProxy(globalGroupName, chosen));
    const auto changed = co_await std::move(changing);
    if (!changed) {
        m_deps.global.log(u"changeProxy error: "_s + changed.error(), LogLevel::warning);
        co_return;
    }
    // Reached only after the switch succeeded, so a refused choice is not recorded in the profile.
    if (m_deps.rememberSelection)
        m_deps.rememberSelection(globalGroupName, chosen);
}
