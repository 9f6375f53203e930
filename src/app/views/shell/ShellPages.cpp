/*
 * Builds the widgets for the shell's destinations and overlays, along with the bundles of
 * callbacks they work through. makeShellNavigation and shellOverlayFactory hold the shared context
 * and build on request; makeShellPage picks the builder for a label, and the services functions
 * turn the context's pointers into callbacks. Pointers in the context may be null: where a builder
 * here checks for one its page needs, a PagePlaceholder stands in, and a missing optional one
 * leaves its callback empty. Callbacks capture pointers or copies, not the reference passed in, so
 * they outlast the call but not the services they point to.
 */
#include "views/shell/ShellPages.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>

#include "actions/CommonActions.h"
#include "actions/GlobalState.h"
#include "actions/ModeAction.h"
#include "actions/ProfilesAction.h"
#include "actions/ServiceRouteLoad.h"
#include "actions/SetupAction.h"
#include "common/Snowflake.h"
#include "core/CoreController.h"
#include "pickers/Picker.h"
#include "platform/AppPath.h"
#include "profile/ProfileFiles.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "views/advanced/AdvancedConfigView.h"
#include "views/advanced/BackupAndRestore.h"
#include "views/advanced/ScriptsView.h"
#include "views/config/ConfigView.h"
#include "views/config/NetworkListView.h"
#include "views/connections/ConnectionsView.h"
#include "views/connections/LogsView.h"
#include "views/connections/RequestsView.h"
#include "views/dashboard/DashboardPlaceholders.h"
#include "views/dashboard/DashboardView.h"
#include "views/dashboard/OutboundMode.h"
#include "views/detection/MelvoraCustomNodesView.h"
#include "views/detection/MelvoraDetectionView.h"
#include "views/detection/MelvoraQuickSettings.h"
#include "views/gate/MelvoraNoPlanBanner.h"
#include "views/gate/MelvoraRouteLoadGate.h"
#include "views/melvora/MelvoraAccount.h"
#include "views/melvora/MelvoraCsPanel.h"
#include "views/melvora/MelvoraInvitePage.h"
#include "views/melvora/MelvoraNoticePage.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/melvora/MelvoraOverlayPages.h"
#include "views/melvora/MelvoraShopPage.h"
#include "views/melvora/MelvoraStatPage.h"
#include "views/melvora/MelvoraSupportKit.h"
#include "views/melvora/MelvoraUi.h"
#include "views/melvora/MelvoraUserCenterPage.h"
#include "views/pages/EditorPage.h"
#include "views/profiles/EditProfileView.h"
#include "views/profiles/ProfilesView.h"
#include "views/profiles/overwrite/OverwriteView.h"
#include "views/profiles/overwrite/custom/CustomContent.h"
#include "views/profiles/overwrite/custom/CustomProxyGroupsView.h"
#include "views/proxies/ProxiesView.h"
#include "views/proxies/ProxyCardPainter.h"
#include "views/shell/Navigation.h"
#include "views/shell/PagePlaceholder.h"
#include "views/shell/ShellScriptPages.h"
#include "views/shell/SupportPages.h"
#include "views/tools/ToolsView.h"
#include "widgets/CommonScaffold.h"

namespace
{
    // Gives pages a question to ask rather than a fixed answer, so the view mode is read from the
    // container at each call. Without a container the answer is false.
    std::function<bool()> shellIsMobileView(StateContainer *container)
    {
        return [container] { return container && container->read(isMobileViewProvider); };
    }

    QWidget *connectionsPage(const ShellPageContext &context, QWidget *parent)
    {
        if (!context.coreController || !context.clock)
            return new PagePlaceholder(PageLabel::connections, parent);
        // Copied to a local so that the warning callback captures the pointer itself and not the
        // context reference, which may be gone when a warning comes.
        GlobalState *global = context.global;
        ConnectionsView::Dependencies dependencies { ConnectionsView::Operations::of(*context.coreController),
            *context.clock };
        // Without the global state logWarning stays empty; the page is still built, as only the
        // core controller and the clock are required.
        if (global)
            dependencies.logWarning = [global](const QString &warning) { global->log(warning, LogLevel::warning); };
        dependencies.isMobileView = shellIsMobileView(context.container);
        return new ConnectionsView(std::move(dependencies), parent);
    }

    QWidget *requestsPage(const ShellPageContext &context, QWidget *parent)
    {
        // These three are dereferenced below, so this check has to cover each of them; a new
        // reference in the braces needs its own test here.
        if (!context.container || !context.throttler || !context.clock)
            return new PagePlaceholder(PageLabel::requests, parent);
        return new RequestsView(
            { *context.container, *context.throttler, *context.clock, shellIsMobileView(context.container) }, parent);
    }

    std::function<QWidget *()> shellNoPlanBanner(const ShellPageContext &context)
    {
        // The banner takes all four by reference, so one missing piece means no banner at all. The
        // empty function returned then tests as false, which is how a caller can tell.
        if (!context.melvoraAuth || !context.melvoraImport || !context.melvoraPlanGuide || !context.clock)
            return {};
        // The pointers are copied now but dereferenced only when the function runs; each run makes
        // a new banner without a parent, for the caller to place.
        return [auth = context.melvoraAuth, import = context.melvoraImport, guide = context.melvoraPlanGuide,
                   clock = context.clock] { return new MelvoraNoPlanBanner(*auth, *import, *guide, *clock); };
    }

    /// The detection page's builder; none without the runtime's state.
    std::function<QWidget *()> detectionPageFactory(const ShellPageContext &context)
    {
        if (!context.container || !context.clock)
            return {};
        // Only the container and the clock are required. The proxy, settings and diagnose pieces
        // are handed on as they are, present or not.
        return [container = context.container, clock = context.clock, proxy = context.systemProxy,
                   settings = context.detection, diagnose = context.diagnoseLocal] {
            // The settings are copied when the page is built, not when the factory is made;
            // without any, the build's own settings are used.
            return new MelvoraDetectionView(
                { *container, *clock, settings ? *settings : DetectionSettings::fromBuild(), diagnose, proxy });
        };
    }

    /// The custom nodes page; a blank page under its title without the data folder.
    QWidget *customNodesPage(const ShellPageContext &context)
    {
        AppPath *paths = context.paths;
        if (!paths)
            return new PagePlaceholder(PageLabel::tools, nullptr);
        // A local copy for the two callbacks below, as with the setup action: they run long after
        // this function has returned.
        GlobalState *global = context.global;
        SetupAction *setup = context.setup;
        // Checks for the global state inside, so it can be called either way. The file and the
        // page each get a copy of it.
        const auto warn = [global](const QString &text) {
            if (global)
                global->log(text, LogLevel::warning);
        };
        // The file gets a function for the folder instead of a finished path, so the path is
        // worked out when asked for. apply and notify start out empty and are filled only if their
        // service exists.
        MelvoraCustomNodesView::Dependencies dependencies {
            .file = MelvoraCustomNodesFile([paths] { return paths->profilesPath(); }, warn),
            .apply = {},
            .notify = {},
            .warn = warn,
        };
        if (setup)
            dependencies.apply = [setup] { setup->reapplyRulesSoon(); };
        if (global)
            dependencies.notify = [global](const QString &text) { global->ui().showNotifier(text); };
        return new MelvoraCustomNodesView(std::move(dependencies));
    }

    std::function<void(QWidget *)> quickSettingsOpener(const ShellPageContext &context)
    {
        // The container and the setup action are required; the id source is passed on unchecked
        // and may be null.
        if (!context.container || !context.setup)
            return {};
        // The dependencies are put together once and kept in the closure, so every opening of the
        // sheet works with the same pointers.
        return [deps = MelvoraQuickSettings::Dependencies { context.container, context.setup, context.ids }](
                   QWidget *widget) { showMelvoraQuickSettings(widget, deps); };
    }

    /// The current-route card under the route-load notice.
    std::function<QWidget *(QWidget *)> shellRouteLoadGate(const ShellPageContext &context)
    {
        // All four are needed before the gate is offered: three are dereferenced when it is built,
        // and routeLoad is called from its callbacks.
        if (!context.melvoraRouteLoad || !context.routeLoad || !context.container || !context.melvoraAuth)
            return {};
        // Holds a whole copy of the context, since the gate also takes the feedback sheet's
        // function from it. The child is passed to the gate on each call.
        return [context](QWidget *child) -> QWidget * {
            // Taken out of the copy so that currentKey and reload capture just this pointer and do
            // not depend on the enclosing closure.
            ServiceRouteLoad *guard = context.routeLoad;
            return new MelvoraRouteLoadGate({
                                                .state = *context.melvoraRouteLoad,
                                                .container = *context.container,
                                                .auth = *context.melvoraAuth,
                                                .currentKey = [guard] { return guard->currentKey(); },
                                                .reload = [guard]() -> QCoro::Task<> {
                                                    // guard is read before the coroutine first waits.
                                                    // Code added after the co_await should not rely on
                                                    // the capture, which lives in the closure and not in
                                                    // the coroutine's own frame.
                                                    auto reloading = guard->reloadStoredRoutes(false, true, {});
                                                    co_await std::move(reloading);
                                                },
                                                .uploadDiagnostics = context.showFeedbackSheet,
                                            },
                child);
        };
    }

    std::function<QWidget *()> shellAccountCard(const ShellPageContext &context)
    {
        // A local pointer is captured in place of the context. Each call of the returned function
        // builds a new card on the same kit.
        MelvoraServiceKit *kit = context.melvoraKit;
        if (!kit)
            return {};
        return [kit] { return new MelvoraAccount(*kit); };
    }

    QWidget *logsPage(const ShellPageContext &context, QWidget *parent)
    {
        // All three are handed to the page by reference, so none may be null past this point.
        if (!context.container || !context.throttler || !context.global)
            return new PagePlaceholder(PageLabel::logs, parent);
        return new LogsView({ *context.container, *context.throttler, *context.global }, parent);
    }

    QWidget *profilesPage(const ShellPageContext &context, QWidget *parent)
    {
        // shellProfilesServices copes with null pointers by itself, but the page is not built at
        // all without these three.
        if (!context.container || !context.global || !context.profiles)
            return new PagePlaceholder(PageLabel::profiles, parent);
        return new ProfilesView(shellProfilesServices(context), parent);
    }

    /// What the custom override editors work with.
    /// What the custom proxy groups list and its group sheet work with.
    CustomGroupServices shellCustomGroupServices(const ShellPageContext &context)
    {
        CustomGroupServices services;
        services.container = context.container;
        services.global = context.global;
        services.debouncer = context.debouncer;
        // The id source is asked at each call, so every new item gets its own id. Without a source
        // newId stays empty.
        if (Snowflake *ids = context.ids)
            services.newId = [ids] { return ids->id(); };
        services.icons = context.icons;
        return services;
    }

    CustomOverrideServices shellCustomOverrideServices(const ShellPageContext &context)
    {
        CustomOverrideServices services;
        services.container = context.container;
        services.global = context.global;
        if (Snowflake *ids = context.ids)
            services.newId = [ids] { return ids->id(); };
        // The groups page needs both the container and the global state. With either missing the
        // function stays empty, and shellPageHookStates reports it as absent.
        if (context.container && context.global) {
            const CustomGroupServices groups = shellCustomGroupServices(context);
            // The bundle is captured by value, so the page can be opened at any later time, for
            // any profile id, without the context.
            services.proxyGroupsPage
                = [groups](ProfileId id) -> QWidget * { return new CustomProxyGroupsView(groups, id); };
        }
        return services;
    }

    /// What the override page works with; its script body comes with its own screen.
    OverwriteViewServices shellOverwriteServices(const ShellPageContext &context)
    {
        // Gathers what the override page and the pages below it need. The bundles nest: this one
        // holds the custom override services inside customContent, and those hold the group
        // services inside proxyGroupsPage.
        OverwriteViewServices services;
        services.container = context.container;
        services.global = context.global;
        if (Snowflake *ids = context.ids)
            services.newId = [ids] { return ids->id(); };
        // Both callbacks come from the same setup action, so they are either both set or both
        // empty.
        if (SetupAction *setup = context.setup) {
            services.autoApplyProfile = [setup] { setup->autoApplyProfile(); };
            services.reapplyRulesSoon = [setup] { setup->reapplyRulesSoon(); };
        }
        services.previewPage = shellPreviewPage(context);
        // Here the container alone is enough, while the groups page inside the custom content
        // needs the global state as well.
        if (context.container) {
            const CustomOverrideServices custom = shellCustomOverrideServices(context);
            services.customContent = [custom](ProfileId id) -> QWidget * { return new CustomContent(custom, id); };
        }
        services.scriptContent = shellScriptContent(context);
        return services;
    }

    QWidget *toolsPage(const ShellPageContext &context, QWidget *parent)
    {
        // Only these two decide between page and placeholder; shellToolsServices leaves out the
        // callbacks whose services are missing.
        if (!context.container || !context.global)
            return new PagePlaceholder(PageLabel::tools, parent);
        return new ToolsView(shellToolsServices(context), parent);
    }

    QWidget *networkSettingsList(const ShellPageContext &context)
    {
        // Shared by the tools page and the advanced settings, so a change here shows in both.
        // Without a setup action the two switch callbacks stay empty, though the list is still
        // built.
        NetworkRowServices rows;
        rows.container = context.container;
        if (SetupAction *setup = context.setup) {
            rows.setSystemProxyByUser = [setup](bool on) { return setup->setSystemProxyByUser(on); };
            rows.setEnhancedByUser = [setup](bool on) { return setup->setEnhancedByUser(on); };
        }
        return new NetworkListView(rows);
    }
}

// Turns the context into what the profile editor works with, one group of callbacks per service.
// It is called afresh at each opening of the edit page, from the copy of the context that
// shellProfilesServices keeps.
EditProfileServices editProfileServices(const ShellPageContext &context)
{
    EditProfileServices services;
    services.global = context.global;
    services.clock = context.clock;
    if (AppPath *paths = context.paths) {
        // Looks on disk at each call. A path can be worked out for a profile that has no file yet,
        // so nullopt says the file is not there.
        services.existingFile = [paths](const Profile &profile) -> std::optional<QString> {
            const QString path = paths->getProfilePath(profile.id.value());
            return QFileInfo::exists(path) ? std::optional<QString>(path) : std::nullopt;
        };
        // Captured as a pointer because the clock may be missing; the choice between it and the
        // system clock is made at each save.
        Clock *clock = context.clock;
        services.saveFile = [paths, clock](Profile profile, QByteArray content) {
            return ProfileExtension::saveFile(
                *paths, std::move(profile), std::move(content), clock ? *clock : Clock::system());
        };
    }
    if (CoreController *core = context.coreController)
        services.validate = [core](QString text) { return core->validateConfigWithData(std::move(text)); };
    // putProfile hands nothing back, while updateProfile returns the action's result to the
    // caller.
    if (ProfilesAction *profiles = context.profiles) {
        services.putProfile = [profiles](const Profile &profile) { profiles->putProfile(profile); };
        services.updateProfile = [profiles](Profile profile) { return profiles->updateProfile(std::move(profile)); };
    }
    if (SetupAction *setup = context.setup)
        services.autoApplyProfile = [setup] { setup->autoApplyProfile(); };
    if (context.picker)
        services.pickFile = shellFilePicker(context.picker);
    // Needs no service, so it is set even for an otherwise empty context.
    services.pushEditor = [](QWidget *over, EditorPage *page) { return pushEditorPage(over, page); };
    return services;
}

// Wraps the picker so that pages need not know its types. The result has three forms: an error
// with the picker's message, a value holding nullopt when no file was picked, and a value holding
// the file's bytes.
std::function<QCoro::Task<tl::expected<std::optional<QByteArray>, QString>>()> shellFilePicker(Picker *picker)
{
    return [picker]() -> QCoro::Task<tl::expected<std::optional<QByteArray>, QString>> {
        // The captured picker is used only here, before the coroutine waits; after the co_await
        // the closure that holds it may already be gone.
        auto picking = picker->pickerFile(true);
        const tl::expected<std::optional<PickedFile>, FileError> picked = co_await std::move(picking);
        if (!picked)
            co_return tl::make_unexpected(picked.error().message);
        // The outer test asked whether picking worked, this one whether a file came of it. Mixing
        // the two up would report a dismissed picker as a failure.
        if (!*picked)
            co_return std::optional<QByteArray>();
        // A picked file that carries no bytes comes back as an empty array, not as nullopt, so the
        // caller still sees that a file was chosen.
        co_return std::optional<QByteArray>((*picked)->bytes.value_or(QByteArray()));
    };
}

ProfilesViewServices shellProfilesServices(const ShellPageContext &context)
{
    ProfilesViewServices services;
    services.container = context.container;
    services.global = context.global;
    services.clock = context.clock;
    services.session = context.session;
    if (ProfilesAction *profiles = context.profiles) {
        // Passes true as a second argument, unlike the editor's updateProfile above, which leaves
        // that argument to its default.
        services.updateProfile
            = [profiles](Profile profile) { return profiles->updateProfile(std::move(profile), true); };
        services.deleteProfile = [profiles](ProfileId id) { return profiles->deleteProfile(id); };
    }
    if (Picker *picker = context.picker) {
        // Follows the pattern of shellFilePicker: a failure becomes its message, and an empty
        // optional from the picker is passed on unchanged as a value.
        services.saveFile
            = [picker](QString name, QByteArray bytes) -> QCoro::Task<tl::expected<std::optional<QString>, QString>> {
            auto saving = picker->saveFile(std::move(name), std::move(bytes));
            const tl::expected<std::optional<QString>, FileError> saved = co_await std::move(saving);
            if (!saved)
                co_return tl::make_unexpected(saved.error().message);
            co_return *saved;
        };
    }
    if (AppPath *paths = context.paths)
        services.profileFile = [paths](const Profile &profile) { return ProfileExtension::file(*paths, profile); };
    // Works without any service of the context; the text is dropped if there is no clipboard.
    services.copyText = [](const QString &text) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    };
    // Keeps a copy of the context and builds the editor's services on each opening, whereas
    // overridePage below builds its bundle once and reuses it.
    services.editPage = [context](const Profile &profile) -> QWidget * {
        return new EditProfileView(profile, editProfileServices(context));
    };
    // Without both of these overridePage stays empty, although shellOverwriteServices itself could
    // be called with less.
    if (context.container && context.global) {
        const OverwriteViewServices overwrite = shellOverwriteServices(context);
        services.overridePage = [overwrite](ProfileId id) -> QWidget * { return new OverwriteView(overwrite, id); };
    }
    services.previewPage = shellPreviewPage(context);
    services.addPage = shellAddProfilePage(context);
    return services;
}

// Fills the tools page's bundle. Entries under actions run with the widget they open over, while
// entries under pages build a new widget without a parent and return it for the caller to show.
ToolsViewServices shellToolsServices(const ShellPageContext &context)
{
    ToolsViewServices services;
    services.container = context.container;
    services.clock = context.clock;
    services.global = context.global;
    services.session = context.session;
    // Without a mode action changeMode stays empty, but the notice set next needs no service and
    // is there regardless.
    if (ModeAction *mode = context.mode)
        services.changeMode = [mode](Mode next) { mode->changeMode(next); };
    services.globalModeNotice
        = [](QWidget *over, Mode previous, Mode next) { return showGlobalModeNoticeIfNeeded(over, previous, next); };
    if (CommonAction *common = context.common)
        services.manualCheckUpdate = [common] { return common->manualCheckUpdate(); };
    // Read once, as the bundle is made; without the global state the version is an empty string.
    services.appVersion = context.global ? context.global->packageInfo().version : QString();
    // The account pages need the service kit, which every running client has.
    MelvoraServiceKit *kit = context.melvoraKit;
    if (kit)
        services.accountCard = [kit] { return new MelvoraAccount(*kit); };
    // Makes the action for one account page from a plain function pointer. For example,
    // &melvoraOpen<MelvoraStatPage> becomes a function that takes just the widget to open over.
    // The kit is tested when the action runs, so without one it does nothing.
    const auto accountPage = [kit](void (*open)(MelvoraServiceKit &, QWidget *)) {
        return [kit, open](QWidget *over) {
            if (kit)
                open(*kit, over);
        };
    };
    services.actions.insert(ToolsEntry::userCenter, accountPage(&melvoraOpen<MelvoraUserCenterPage>));
    services.actions.insert(ToolsEntry::referralRewards, accountPage(&melvoraOpen<MelvoraInvitePage>));
    services.actions.insert(ToolsEntry::announcements, accountPage(&melvoraOpen<MelvoraNoticePage>));
    services.actions.insert(ToolsEntry::dataUsage, accountPage(&melvoraOpen<MelvoraStatPage>));
    services.actions.insert(ToolsEntry::buyOrRenew, accountPage(&MelvoraShopPage::open));
    // The closures below each take their own copy of this. The copies share the services behind
    // the pointers, but a field set on the caller's context after this point does not reach them.
    const ShellPageContext copy = context;
    // The sheet itself is the runtime's hook (pages.showFeedbackSheet).
    services.actions.insert(ToolsEntry::reportIssue, [copy](QWidget *over) {
        if (copy.showFeedbackSheet)
            copy.showFeedbackSheet(over);
    });
    services.pages.insert(ToolsEntry::customNodes, [copy]() -> QWidget * { return customNodesPage(copy); });
    // A null parent is passed because the callbacks take none; whoever calls them places the
    // widget.
    services.profilesPage = [copy]() -> QWidget * { return profilesPage(copy, nullptr); };
    services.logsPage = [copy]() -> QWidget * { return logsPage(copy, nullptr); };
    services.networkSettings = [copy]() -> QWidget * { return networkSettingsList(copy); };
    // The check runs when the page is opened, not when the entry is added, so the entry is present
    // even if it leads to a placeholder.
    services.pages.insert(ToolsEntry::advancedConfig, [copy]() -> QWidget * {
        if (!copy.container || !copy.global)
            return new PagePlaceholder(PageLabel::tools, nullptr);
        return new AdvancedConfigView(shellAdvancedServices(copy));
    });
    // The title comes from entryTitle for the same entry, which keeps the page's heading in step
    // with the list's own text.
    services.pages.insert(ToolsEntry::basicConfig, [copy]() -> QWidget * {
        ConfigViewServices config;
        config.container = copy.container;
        config.copyText = [](const QString &text) {
            if (QClipboard *clipboard = QGuiApplication::clipboard())
                clipboard->setText(text);
        };
        config.newSecret = &makeControllerSecret;
        auto *page = new BaseScaffold(ToolsView::entryTitle(ToolsEntry::basicConfig), new ConfigView(config));
        page->setObjectName(u"basicConfigPage"_s);
        return page;
    });
    services.pages.insert(ToolsEntry::application, [copy]() -> QWidget * {
        if (!copy.container)
            return new PagePlaceholder(PageLabel::tools, nullptr);
        return makeApplicationSettingPage(*copy.container);
    });
    // The container and the global state are required, while backup, paths and picker are passed
    // on even when null.
    services.pages.insert(ToolsEntry::backupAndRestore, [copy]() -> QWidget * {
        if (!copy.container || !copy.global)
            return new PagePlaceholder(PageLabel::tools, nullptr);
        return new BackupAndRestore({ copy.container, copy.global, copy.backup, copy.paths, copy.picker });
    });
    // These two get the bundle already filled, so inserting a key used above would replace its
    // entry. The theme, hotkeys, resources, about and developer entries that shellPageHookStates
    // looks up are not added by the lines above.
    addSupportToTools(context, services);
    addShellToolPages(services, context);
    return services;
}

// Collects what the advanced settings page works with. Null checks are needed only where something
// is dereferenced here, which is the global state; the other pieces are passed on as found.
AdvancedSettingsServices shellAdvancedServices(const ShellPageContext &context)
{
    AdvancedSettingsServices services;
    services.container = context.container;
    // Points into the global state, so it is valid only as long as that object lives.
    services.ui = context.global ? &context.global->ui() : nullptr;
    services.wifi = context.wifi;
    const ShellPageContext copy = context;
    services.networkSettings = [copy]() -> QWidget * { return networkSettingsList(copy); };
    services.addedRulesPage = shellAddedRulesPage(context);
    services.scriptsPage = shellScriptsPage(context);
    return services;
}

QList<std::pair<QString, QString>> pendingShellPageHooks()
{
    QList<std::pair<QString, QString>> pending;
    return pending;
}

// Reports by name which hooks a context fills. It builds the same service bundles the real pages
// get, so the answers follow the wiring above. A page function is only tested for being set and is
// not called, so the tests build no page.
QList<std::pair<QString, bool>> shellPageHookStates(const ShellPageContext &context)
{
    QList<std::pair<QString, bool>> states;
    const ToolsViewServices tools = shellToolsServices(context);
    states.append({ u"toolsPage.accountCard"_s, static_cast<bool>(tools.accountCard) });
    // Each name is joined to the prefix: userCenter gives toolsPage.userCenter. The entry is then
    // looked up among the actions, not the pages.
    for (const auto &[entry, name] :
        { std::pair(ToolsEntry::userCenter, "userCenter"), std::pair(ToolsEntry::referralRewards, "referralRewards"),
            std::pair(ToolsEntry::announcements, "announcements"), std::pair(ToolsEntry::dataUsage, "dataUsage"),
            std::pair(ToolsEntry::buyOrRenew, "buyOrRenew") })
        states.append({ u"toolsPage."_s + QString::fromUtf8(name), static_cast<bool>(tools.actions.value(entry)) });
    // The custom nodes page saves, applies and tells through these.
    states.append({ u"toolsPage.customNodes"_s,
        tools.pages.value(ToolsEntry::customNodes) && context.paths && context.setup && context.global });
    states.append({ u"toolsPage.changeMode"_s, static_cast<bool>(tools.changeMode) });
    states.append({ u"toolsPage.manualCheckUpdate"_s, static_cast<bool>(tools.manualCheckUpdate) });
    states.append({ u"toolsPage.session"_s, tools.session != nullptr });
    // The tools page's own pages, each with what it works with.
    const bool state = context.container && context.global;
    // value gives an empty function for a key that was never inserted, so a missing entry reads as
    // false. A present one counts only if the container and the global state exist too.
    states.append({ u"toolsPage.theme"_s, tools.pages.value(ToolsEntry::theme) && state });
    states.append({ u"toolsPage.hotkeys"_s, tools.pages.value(ToolsEntry::hotkeys) && state });
    // Asks for more than the shared state, as the page is of use only with the core controller and
    // the data paths.
    states.append({ u"toolsPage.resources"_s,
        tools.pages.value(ToolsEntry::resources) && state && context.coreController && context.paths });
    states.append({ u"toolsPage.about"_s,
        tools.pages.value(ToolsEntry::about) && state && context.remoteConfig && context.melvoraKit });
    states.append({ u"toolsPage.developer"_s, tools.pages.value(ToolsEntry::developer) && state && context.store });
    const AdvancedSettingsServices advanced = shellAdvancedServices(context);
    states.append({ u"advancedConfig.wifi"_s, advanced.wifi != nullptr });
    states.append({ u"backupPage.backup"_s, context.backup != nullptr });
    states.append({ u"advancedConfig.addedRulesPage"_s, static_cast<bool>(advanced.addedRulesPage) });
    states.append({ u"advancedConfig.scriptsPage"_s, static_cast<bool>(advanced.scriptsPage) });
    states.append({ u"scriptsPage.fetchText"_s, static_cast<bool>(shellScriptsServices(context).editor.fetchText) });
    const ProfilesViewServices profiles = shellProfilesServices(context);
    states.append({ u"profilesPage.updateProfile"_s, static_cast<bool>(profiles.updateProfile) });
    states.append({ u"profilesPage.deleteProfile"_s, static_cast<bool>(profiles.deleteProfile) });
    states.append({ u"profilesPage.saveFile"_s, static_cast<bool>(profiles.saveFile) });
    states.append({ u"profilesPage.profileFile"_s, static_cast<bool>(profiles.profileFile) });
    // shellProfilesServices sets this without a condition, so it reads true for any context.
    states.append({ u"profilesPage.editPage"_s, static_cast<bool>(profiles.editPage) });
    states.append({ u"profilesPage.previewPage"_s, static_cast<bool>(profiles.previewPage) });
    states.append({ u"profilesPage.overridePage"_s, static_cast<bool>(profiles.overridePage) });
    states.append({ u"profilesPage.addPage"_s, static_cast<bool>(profiles.addPage) });
    const OverwriteViewServices overwrite = shellOverwriteServices(context);
    states.append({ u"overridePage.newId"_s, static_cast<bool>(overwrite.newId) });
    states.append({ u"overridePage.autoApplyProfile"_s, static_cast<bool>(overwrite.autoApplyProfile) });
    states.append({ u"overridePage.reapplyRulesSoon"_s, static_cast<bool>(overwrite.reapplyRulesSoon) });
    states.append({ u"overridePage.previewPage"_s, static_cast<bool>(overwrite.previewPage) });
    states.append({ u"overridePage.scriptContent"_s, static_cast<bool>(overwrite.scriptContent) });
    states.append({ u"overridePage.customContent"_s, static_cast<bool>(overwrite.customContent) });
    // Asked from the custom override bundle directly, because in the override bundle it is hidden
    // inside the customContent closure.
    states.append({ u"overridePage.customProxyGroupsPage"_s,
        static_cast<bool>(shellCustomOverrideServices(context).proxyGroupsPage) });
    return states;
}

// Opens the same view the custom override editor reaches through proxyGroupsPage, but from a plain
// number, which is wrapped into a ProfileId here. The widget has no parent, so the caller takes
// charge of it.
QWidget *makeCustomProxyGroupsPage(const ShellPageContext &context, qint64 profileId)
{
    return new CustomProxyGroupsView(shellCustomGroupServices(context), ProfileId(profileId));
}

// The single place that maps a label to its page. A label without a case, or one whose services
// are missing, gets a placeholder carrying the same label, so its title still fits.
QWidget *makeShellPage(const ShellPageContext &context, PageLabel label, QWidget *parent)
{
    switch (label) {
    case PageLabel::proxies:
        // The cast gives both branches a common type; the two widget classes are unrelated
        // pointers as far as ?: is concerned. Only the container and the clock are required, the
        // rest may be null.
        return context.container && context.clock ? static_cast<QWidget *>(new ProxiesView(
                   { context.container, context.clock, context.global, context.coreController, context.proxies,
                       context.profiles, context.paths, context.delayTests, context.backBlocks },
                   parent))
                                                  : new PagePlaceholder(label, parent);
    // The braces keep deps local to this case, since a switch may not jump past its initialisation
    // into a later label.
    case PageLabel::dashboard: {
        // Filled by position, so the order must match the fields of DashboardDeps. The five calls
        // at the end each return a function, empty if the context lacks what it needs.
        DashboardDeps deps { context.container, context.clock, context.global, context.coreController, context.setup,
            context.mode, context.debouncer, context.melvoraImport, shellNoPlanBanner(context),
            quickSettingsOpener(context), detectionPageFactory(context), shellRouteLoadGate(context),
            shellAccountCard(context) };
        // Has to come before makeDashboardPage, which is given deps in its finished state.
        addSupportToDashboard(context, deps);
        return makeDashboardPage(deps, parent);
    }
    case PageLabel::detection:
        // The same factory serves the dashboard, so both ways in open the same kind of page. It
        // takes no parent, which is why the parent is set afterwards.
        if (const auto make = detectionPageFactory(context)) {
            QWidget *page = make();
            page->setParent(parent);
            return page;
        }
        return new PagePlaceholder(label, parent);
    case PageLabel::connections:
        return connectionsPage(context, parent);
    case PageLabel::requests:
        return requestsPage(context, parent);
    case PageLabel::logs:
        return logsPage(context, parent);
    case PageLabel::shop:
        return context.melvoraKit ? static_cast<QWidget *>(new MelvoraShopPage(*context.melvoraKit, false, parent))
                                  : new PagePlaceholder(label, parent);
    case PageLabel::profiles:
        return profilesPage(context, parent);
    case PageLabel::support:
        // makeSupportPage may return null, and the placeholder below then takes its place.
        if (QWidget *page = makeSupportPage(context, parent))
            return page;
        return new PagePlaceholder(label, parent);
    case PageLabel::tools:
        return toolsPage(context, parent);
    case PageLabel::resources:
        return makeResourcesPage(context, parent);
    default:
        return new PagePlaceholder(label, parent);
    }
}

std::function<QWidget *(ContentOverlay, std::function<void()>, QWidget *)> shellOverlayFactory(
    std::shared_ptr<const ShellPageContext> context)
{
    // The closure shares ownership of the context, so the context lives at least as long as the
    // factory. The close function is moved into the page that is built.
    return [context = std::move(context)](
               ContentOverlay overlay, std::function<void()> close, QWidget *parent) -> QWidget * {
        // The live chat is an overlay only where support is no destination of the side bar.
        if (overlay == ContentOverlay::csPanel) {
            MelvoraSupportKit *support = context->melvoraSupport;
            // Without a support kit or its cs member there is no overlay, and the caller gets null
            // rather than a placeholder.
            return support && support->cs
                ? new ContentOverlayScope(new MelvoraCsPanel(support->cs), std::move(close), parent)
                : nullptr;
        }
        // All other overlays are made from the service kit, and without one the result is null as
        // well.
        MelvoraServiceKit *kit = context->melvoraKit;
        return kit ? makeMelvoraOverlayPage(*kit, overlay, std::move(close), parent) : nullptr;
    };
}

std::shared_ptr<Navigation> makeShellNavigation(std::shared_ptr<const ShellPageContext> context)
{
    // The proxies page's first-time text costs, paid in idle turns once the
    // shell is up rather than in the page's first frames.
    ProxyCardWarmUp::schedule(QCoreApplication::instance(), std::chrono::seconds(1));
    // The navigation shares ownership of the context through this closure. Pages are built only
    // when it asks for a label, so makeShellPage sees the context as it is at that moment.
    return std::make_shared<Navigation>([context = std::move(context)](PageLabel label, QWidget *parent) {
        return makeShellPage(*context, label, parent);
    });
}
