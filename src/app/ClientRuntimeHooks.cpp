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
#include "views/shell/ShellPages.h"

using namespace Qt::StringLiterals;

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
    template <typename F> std::pair<QString, bool> hookState(const QString &name, const F &function)
    {
        return { name, static_cast<bool>(function) };
    }
}

QList<std::pair<QString, bool>> ClientRuntime::hookStates() const
{
    QList<std::pair<QString, bool>> states;
    // Left out: hooks whose emptiness means a stated default (the setup
    // action samples traffic through its own core port, the gate shows its
    // plain splash, the exit runs through the system action), and the
    // application-state manager's save, which the settings' own persistence
    // does.
    states << hookState(u"runtime.restoreRemotePanelHosts"_s, m_hooks.restoreRemotePanelHosts)
           << hookState(u"runtime.restoreRemoteAppConfig"_s, m_hooks.restoreRemoteAppConfig)
           << hookState(u"runtime.deviceHeaders"_s, m_hooks.deviceHeaders);
    states << hookState(u"pages.showFeedbackSheet"_s, m_pageContext->showFeedbackSheet)
           << hookState(u"pages.diagnoseLocal"_s, m_pageContext->diagnoseLocal);

    const StateServices &services = m_stateServices;
    states << hookState(u"stateServices.log"_s, services.log) << hookState(u"stateServices.checkIp"_s, services.checkIp)
           << hookState(u"stateServices.navigationItems"_s, services.navigationItems)
           << hookState(u"stateServices.issueLog"_s, services.issueLog)
           << std::pair(u"stateServices.picker"_s, services.picker != nullptr);

    if (m_setupAction) {
        const SetupAction::Hooks &setup = m_setupAction->hooks();
        states << hookState(u"setup.requestAdmin"_s, setup.requestAdmin)
               << hookState(u"setup.startKeepalive"_s, setup.startKeepalive)
               << hookState(u"setup.stopKeepalive"_s, setup.stopKeepalive)
               << hookState(u"setup.verifyTunConnected"_s, setup.verifyTunConnected)
               << hookState(u"setup.verifySystemProxyConnected"_s, setup.verifySystemProxyConnected)
               << hookState(u"setup.detectThirdPartyTunnel"_s, setup.detectThirdPartyTunnel)
               << hookState(u"setup.thirdPartyDisplayName"_s, setup.thirdPartyDisplayName)
               << hookState(u"setup.listOtherProxyProcesses"_s, setup.listOtherProxyProcesses)
               << hookState(u"setup.portAccepts"_s, setup.portAccepts)
               << hookState(u"setup.windowHidden"_s, setup.windowHidden)
               << hookState(u"setup.checkProfileFile"_s, setup.checkProfileFile)
               << hookState(u"setup.syncProviders"_s, setup.syncProviders)
               << hookState(u"setup.repairGlobalBinding"_s, setup.repairGlobalBinding)
               << hookState(u"setup.scriptText"_s, setup.scriptText);
    }
    states << std::pair(u"setup.routeLoad"_s, m_routeLoad != nullptr);

    if (m_proxiesAction) {
        const ProxiesAction::Dependencies &proxies = m_proxiesAction->dependencies();
        states << hookState(u"proxies.sessionEpoch"_s, proxies.sessionEpoch)
               << hookState(u"proxies.hasLoadedRoutes"_s, proxies.hasLoadedRoutes)
               << hookState(u"proxies.routeLoadWarning"_s, proxies.routeLoadWarning);
    }
    if (m_profilesAction) {
        const ProfilesAction::Hooks &profiles = m_profilesAction->dependencies().hooks;
        states << hookState(u"profiles.popToFirstRoute"_s, profiles.popToFirstRoute)
               << hookState(u"profiles.pickFile"_s, profiles.pickFile)
               << hookState(u"profiles.pickQrCode"_s, profiles.pickQrCode)
               << hookState(u"profiles.applyProfileDebounce"_s, profiles.applyProfileDebounce)
               << hookState(u"profiles.disconnect"_s, profiles.disconnect)
               << hookState(u"profiles.refreshServiceProfile"_s, profiles.refreshServiceProfile)
               << hookState(u"profiles.isServiceUrl"_s, profiles.isServiceUrl)
               << hookState(u"profiles.coreDeleteFile"_s, profiles.coreDeleteFile);
    }
    if (m_coreManager) {
        const CoreManager::Hooks &core = m_coreManager->dependencies().hooks;
        states << hookState(u"coreManager.loadIssueLog"_s, core.loadIssueLog)
               << hookState(u"coreManager.fullSetup"_s, core.fullSetup)
               << hookState(u"coreManager.recordModeBeforeChange"_s, core.recordModeBeforeChange)
               << hookState(u"coreManager.updateConfigDebounce"_s, core.updateConfigDebounce)
               << hookState(u"coreManager.delayResult"_s, core.delayResult)
               << hookState(u"coreManager.updateGroupsDebounce"_s, core.updateGroupsDebounce)
               << hookState(u"coreManager.getExternalProvider"_s, core.getExternalProvider)
               << hookState(u"coreManager.isForeground"_s, core.isForeground)
               << hookState(u"coreManager.disconnect"_s, core.disconnect)
               << hookState(u"coreManager.recoverAfterCoreCrash"_s, core.recoverAfterCoreCrash);
    }
    if (m_commonAction) {
        const CommonAction::Dependencies &common = m_commonAction->dependencies();
        states << hookState(u"common.startTime"_s, common.startTime)
               << hookState(u"common.updateStatus"_s, common.updateStatus)
               << hookState(u"common.traffic"_s, common.traffic)
               << hookState(u"common.totalTraffic"_s, common.totalTraffic)
               << hookState(u"common.checkForUpdate"_s, common.checkForUpdate)
               << hookState(u"common.openUpdateSheet"_s, common.openUpdateSheet)
               << hookState(u"common.openDownloadPage"_s, common.openDownloadPage);
    }
    if (m_systemAction) {
        const SystemAction::Hooks &system = m_systemAction->dependencies().hooks;
        states << hookState(u"system.restoreDns"_s, system.restoreDns)
               << hookState(u"system.restoreSystemProxy"_s, system.restoreSystemProxy)
               << hookState(u"system.destroyTray"_s, system.destroyTray)
               << hookState(u"system.closeWindow"_s, system.closeWindow)
               << hookState(u"system.destroyCore"_s, system.destroyCore)
               << hookState(u"system.flushSettings"_s, system.flushSettings)
               << hookState(u"system.saveSettings"_s, system.saveSettings)
               << hookState(u"system.endProcess"_s, system.endProcess)
               << hookState(u"system.hideWindow"_s, system.hideWindow)
               << hookState(u"system.showWindow"_s, system.showWindow)
               << hookState(u"system.windowVisible"_s, system.windowVisible)
               << hookState(u"system.localIpAddress"_s, system.localIpAddress)
               << hookState(u"system.updateTray"_s, system.updateTray);
    }
    if (m_lifecycle) {
        const AppLifecycle::Hooks &lifecycle = m_lifecycle->dependencies().hooks;
        states << hookState(u"lifecycle.updateTray"_s, lifecycle.updateTray)
               << hookState(u"lifecycle.autoUpdateProfiles"_s, lifecycle.autoUpdateProfiles)
               << hookState(u"lifecycle.cleanupUpdateLeftovers"_s, lifecycle.cleanupUpdateLeftovers)
               << hookState(u"lifecycle.updateAutoLaunch"_s, lifecycle.updateAutoLaunch)
               << hookState(u"lifecycle.showWindow"_s, lifecycle.showWindow)
               << hookState(u"lifecycle.hideWindow"_s, lifecycle.hideWindow)
               << hookState(u"lifecycle.connectCore"_s, lifecycle.connectCore)
               << hookState(u"lifecycle.initCore"_s, lifecycle.initCore)
               << hookState(u"lifecycle.initStatus"_s, lifecycle.initStatus)
               << hookState(u"lifecycle.checkPermissions"_s, lifecycle.checkPermissions)
               << hookState(u"lifecycle.handleExit"_s, lifecycle.handleExit)
               << hookState(u"lifecycle.addProfileFromUrl"_s, lifecycle.addProfileFromUrl)
               << hookState(u"lifecycle.updateLocalIp"_s, lifecycle.updateLocalIp)
               << hookState(u"lifecycle.stopLinks"_s, lifecycle.stopLinks)
               << hookState(u"lifecycle.destroyCore"_s, lifecycle.destroyCore)
               << std::pair(u"lifecycle.session"_s, m_lifecycle->dependencies().session != nullptr);
    }
    if (m_appStateManager) {
        const AppStateManager::Operations &state = m_appStateManager->operations();
        states << hookState(u"appState.updateGroups"_s, state.updateGroups)
               << hookState(u"appState.eventListener"_s, state.eventListener)
               << hookState(u"appState.updateDns"_s, state.updateDns)
               << hookState(u"appState.checkPermissions"_s, state.checkPermissions)
               << hookState(u"appState.tryCheckIp"_s, state.tryCheckIp)
               << hookState(u"appState.refreshUser"_s, state.refreshUser)
               << hookState(u"appState.silentUpdateCheck"_s, state.silentUpdateCheck)
               << hookState(u"appState.updateBrightness"_s, state.updateBrightness);
    }
    if (m_shell) {
        const ClientShellActions::Hooks &shell = m_shell->actions().hooks();
        states << hookState(u"shell.updateStatus"_s, shell.updateStatus) << hookState(u"shell.isStart"_s, shell.isStart)
               << hookState(u"shell.changeProxy"_s, shell.changeProxy)
               << hookState(u"shell.rememberSelection"_s, shell.rememberSelection)
               << hookState(u"shell.savePreferences"_s, shell.savePreferences)
               << hookState(u"shell.handleExit"_s, shell.handleExit)
               << hookState(u"shell.handleBackOrExit"_s, shell.handleBackOrExit)
               << hookState(u"shell.updateTun"_s, shell.updateTun)
               << hookState(u"shell.updateSystemProxy"_s, shell.updateSystemProxy)
               << hookState(u"shell.changeMode"_s, shell.changeMode)
               << hookState(u"shell.updateMode"_s, shell.updateMode)
               << hookState(u"shell.updateVisible"_s, shell.updateVisible);
    }
    if (m_planGuide)
        states << hookState(u"planGuide.openOnboarding"_s, m_planGuide->dependencies().openOnboarding)
               << hookState(u"planGuide.defaultContext"_s, m_planGuide->dependencies().defaultContext);
    states << std::pair(u"updateManifest.remoteAppConfig"_s, m_melvoraConfig != nullptr)
           << std::pair(u"updateManifest.remoteInviteBase"_s,
                  m_remoteInviteBase != nullptr
                      && dynamic_cast<const NoRemoteInviteBase *>(m_remoteInviteBase.get()) == nullptr);
    if (m_pageContext)
        states << shellPageHookStates(*m_pageContext);
    return states;
}
