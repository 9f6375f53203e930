// The composition's optional hooks: which are still empty on purpose, and
// the check that every other one is set.

#include "ClientRuntime.h"

#include "actions/AppLifecycle.h"
#include "actions/CommonActions.h"
#include "actions/CoreManager.h"
#include "actions/ProfilesAction.h"
#include "actions/ProxiesAction.h"
#include "actions/SetupAction.h"
#include "manager/appstate/AppStateManager.h"
#include "manager/ui/ClientShellActions.h"
#include "manager/ui/ShellManagers.h"
#include "melvora/RouteLoadGuard.h"
#include "network/RemoteConfigTargets.h"
#include "views/gate/MelvoraPlanGuide.h"
#include "views/shell/SessionSidebarServices.h"
#include "views/shell/ShellPages.h"

using namespace Qt::StringLiterals;

// Turns each pair from `pendingShellPageHooks` into a PendingHook, in the same order. An empty
// list means that no page hook is waiting.
QList<ClientRuntime::PendingHook> ClientRuntime::pendingHooks()
{
    QList<PendingHook> pending;
    // Hooks of the tools and profiles pages still waiting for their screens;
    // none today, and the wiring journey keeps it so.
    for (const auto &[hook, filledBy] : pendingShellPageHooks())
        pending.append({ hook, filledBy });
    return pending;
}

namespace
{
    // Pairs a name with whether the hook is set. The explicit cast is needed because the bool
    // conversion of std::function is explicit; an empty function gives false. The hook is not
    // called.
    template <typename F> std::pair<QString, bool> hookState(const QString &name, const F &function)
    {
        return { name, static_cast<bool>(function) };
    }
}

// Appends "prefix.field" for each field of `hooks`: a state is named after the
// hook it reports, so the two cannot drift apart.
#define MELVORA_HOOK_STATES(states, prefix, hooks, ...)                                                                \
    MELVORA_HOOK_EXPAND(MELVORA_HOOK_EACH(states, prefix, hooks, __VA_ARGS__))
// Emits the state of one field and leaves the rest for a later scan. For the fields a, b the first
// scan appends a's state and leaves `MELVORA_HOOK_AGAIN () (states, prefix, hooks, b)`; the next
// scan appends b's, and `__VA_OPT__` then yields nothing, which ends the list. The adjacent
// literals join into one name such as "runtime.deviceHeaders".
#define MELVORA_HOOK_EACH(states, prefix, hooks, field, ...)                                                           \
    states << hookState(u"" #prefix "." #field ""_s, (hooks).field);                                                   \
    __VA_OPT__(MELVORA_HOOK_AGAIN MELVORA_HOOK_PARENS(states, prefix, hooks, __VA_ARGS__))
// A macro is not expanded again inside its own expansion, so MELVORA_HOOK_EACH can't name itself.
// This indirection brings the name back only on a later scan.
#define MELVORA_HOOK_AGAIN() MELVORA_HOOK_EACH
// Keeps the parentheses out of sight for one scan: MELVORA_HOOK_AGAIN is followed by a name
// instead of "(", so it isn't expanded too early.
#define MELVORA_HOOK_PARENS ()
// Rescans enough for a list of 86 hooks; a longer one does not compile.
#define MELVORA_HOOK_EXPAND(...)                                                                                       \
    MELVORA_HOOK_EXPAND3(MELVORA_HOOK_EXPAND3(MELVORA_HOOK_EXPAND3(MELVORA_HOOK_EXPAND3(__VA_ARGS__))))
// The limit of 86 comes from the nesting. Four EXPAND1 calls plus one scan of their argument make
// 5 scans for EXPAND2, 4 x 5 + 1 = 21 for EXPAND3 and 4 x 21 + 1 = 85 for EXPAND. The scan of the
// outermost argument is the 86th, and each scan handles one field.
#define MELVORA_HOOK_EXPAND3(...)                                                                                      \
    MELVORA_HOOK_EXPAND2(MELVORA_HOOK_EXPAND2(MELVORA_HOOK_EXPAND2(MELVORA_HOOK_EXPAND2(__VA_ARGS__))))
#define MELVORA_HOOK_EXPAND2(...)                                                                                      \
    MELVORA_HOOK_EXPAND1(MELVORA_HOOK_EXPAND1(MELVORA_HOOK_EXPAND1(MELVORA_HOOK_EXPAND1(__VA_ARGS__))))
#define MELVORA_HOOK_EXPAND1(...) __VA_ARGS__

// Reports a name and a set-or-empty flag for each listed hook. An action or manager that hasn't
// been created adds no entries for its hooks, so a missing name differs from a name with false. A
// new hook shows up here only once its field is added to the matching list.
QList<std::pair<QString, bool>> ClientRuntime::hookStates() const
{
    QList<std::pair<QString, bool>> states;
    // Left out: hooks whose emptiness means a stated default (the setup
    // action samples traffic through its own core port, the gate shows its
    // plain splash, the exit runs through the system action), and the
    // application-state manager's save, which the settings' own persistence
    // does.
    MELVORA_HOOK_STATES(states, runtime, m_hooks, restoreRemotePanelHosts, restoreRemoteAppConfig, deviceHeaders);
    MELVORA_HOOK_STATES(states, pages, *m_pageContext, showFeedbackSheet, diagnoseLocal);

    MELVORA_HOOK_STATES(states, stateServices, m_stateServices, log, checkIp, navigationItems, issueLog);
    // A pointer and not a function, so it is compared with nullptr and its name is written by
    // hand. Renaming the member doesn't change the text.
    states << std::pair(u"stateServices.picker"_s, m_stateServices.picker != nullptr);

    if (m_setupAction) {
        // `setup` is passed to the macro twice: first as the prefix, which is only turned into
        // text, then as the object whose fields are tested.
        const SetupAction::Hooks &setup = m_setupAction->hooks();
        MELVORA_HOOK_STATES(states, setup, setup, requestAdmin, startKeepalive, stopKeepalive, verifyTunConnected,
            verifySystemProxyConnected, detectThirdPartyTunnel, thirdPartyDisplayName, listOtherProxyProcesses,
            portAccepts, windowHidden, checkProfileFile, syncProviders, repairGlobalBinding, scriptText);
    }
    // Stands outside the block above, so this entry is present even when there is no setup action.
    states << std::pair(u"setup.routeLoad"_s, m_routeLoad != nullptr);

    if (m_proxiesAction) {
        const ProxiesAction::Dependencies &proxies = m_proxiesAction->dependencies();
        MELVORA_HOOK_STATES(states, proxies, proxies, sessionEpoch, hasLoadedRoutes, routeLoadWarning);
    }
    if (m_profilesAction) {
        const ProfilesAction::Hooks &profiles = m_profilesAction->dependencies().hooks;
        MELVORA_HOOK_STATES(states, profiles, profiles, popToFirstRoute, pickFile, pickQrCode, applyProfileDebounce,
            disconnect, refreshServiceProfile, isServiceUrl, coreDeleteFile);
    }
    if (m_coreManager) {
        // The prefix differs from the variable here: the names read "coreManager.fullSetup" and so
        // on, not "core.fullSetup".
        const CoreManager::Hooks &core = m_coreManager->dependencies().hooks;
        MELVORA_HOOK_STATES(states, coreManager, core, loadIssueLog, fullSetup, recordModeBeforeChange,
            updateConfigDebounce, delayResult, updateGroupsDebounce, getExternalProvider, isForeground, disconnect,
            recoverAfterCoreCrash);
    }
    if (m_commonAction) {
        const CommonAction::Dependencies &common = m_commonAction->dependencies();
        MELVORA_HOOK_STATES(states, common, common, startTime, updateStatus, traffic, totalTraffic, checkForUpdate,
            openUpdateSheet, openDownloadPage);
    }
    if (m_systemAction) {
        const SystemAction::Hooks &system = m_systemAction->dependencies().hooks;
        MELVORA_HOOK_STATES(states, system, system, restoreDns, restoreSystemProxy, destroyTray, closeWindow,
            destroyCore, flushSettings, saveSettings, endProcess, hideWindow, showWindow, windowVisible, localIpAddress,
            updateTray);
    }
    if (m_lifecycle) {
        const AppLifecycle::Hooks &lifecycle = m_lifecycle->dependencies().hooks;
        MELVORA_HOOK_STATES(states, lifecycle, lifecycle, updateTray, autoUpdateProfiles, cleanupUpdateLeftovers,
            updateAutoLaunch, showWindow, hideWindow, connectCore, initCore, initStatus, checkPermissions, handleExit,
            addProfileFromUrl, updateLocalIp, stopLinks, destroyCore);
        // Compared as a pointer, because the session is an object the lifecycle uses and not a
        // callback. `attachServiceSession` hands it over after the lifecycle is built.
        states << std::pair(u"lifecycle.session"_s, m_lifecycle->dependencies().session != nullptr);
    }
    if (m_appStateManager) {
        const AppStateManager::Operations &state = m_appStateManager->operations();
        MELVORA_HOOK_STATES(states, appState, state, updateGroups, eventListener, updateDns, checkPermissions,
            tryCheckIp, refreshUser, silentUpdateCheck, updateBrightness);
    }
    if (m_shell) {
        const ClientShellActions::Hooks &shell = m_shell->actions().hooks();
        MELVORA_HOOK_STATES(states, shell, shell, updateStatus, isStart, changeProxy, rememberSelection,
            savePreferences, handleExit, handleBackOrExit, updateTun, updateSystemProxy, changeMode, updateMode,
            updateVisible);
    }
    if (m_planGuide) {
        MELVORA_HOOK_STATES(states, planGuide, m_planGuide->dependencies(), openOnboarding, defaultContext);
    }
    // `attachLifecycle` passes both objects to the update manifest by reference, so there is no
    // hook to ask. The pointers that own them are tested instead.
    states << std::pair(u"updateManifest.remoteAppConfig"_s, m_melvoraConfig != nullptr)
           << std::pair(u"updateManifest.remoteInviteBase"_s, m_remoteInviteBase != nullptr);
    if (m_pageContext) {
        states << shellPageHookStates(*m_pageContext);
        // The cast yields null for another kind of session, and the entry is then left out. The
        // macro produces one statement per field, so this `if` without braces suits a single
        // field; listing a second one needs braces.
        if (const auto *sidebar = dynamic_cast<const SessionSidebarServices *>(m_pageContext->session.get()))
            MELVORA_HOOK_STATES(states, sidebar, sidebar->dependencies(), destroyCsAlive);
    }
    return states;
}

#undef MELVORA_HOOK_STATES
#undef MELVORA_HOOK_EACH
#undef MELVORA_HOOK_AGAIN
#undef MELVORA_HOOK_PARENS
#undef MELVORA_HOOK_EXPAND
#undef MELVORA_HOOK_EXPAND3
#undef MELVORA_HOOK_EXPAND2
#undef MELVORA_HOOK_EXPAND1
