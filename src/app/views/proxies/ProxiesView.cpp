/*
 * Builds the proxies page: a scaffold with title, search and actions around a body that is either
 * the tab view or the list view. The first constructor turns the application's objects into plain
 * callbacks, and the second works with those callbacks alone. After that the page is driven by
 * subscriptions, of which the style one replaces the body, the floating button and the actions
 * together. Settings and providers open in presenters that capture what they need instead of the
 * page, since they may outlast it.
 */
#include "views/proxies/ProxiesView.h"

#include <QCoroTask>

#include "actions/GlobalState.h"
#include "actions/ProfilesAction.h"
#include "actions/ProxiesAction.h"
#include "common/Clock.h"
#include "controls/IconButton.h"
#include "core/CoreController.h"
#include "pickers/Picker.h"
#include "platform/AppPath.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"
#include "views/proxies/DelayTestEngine.h"
#include "views/proxies/ProvidersOperations.h"
#include "views/proxies/ProvidersView.h"
#include "views/proxies/ProxiesListView.h"
#include "views/proxies/ProxiesSetting.h"
#include "views/proxies/ProxiesTabView.h"
#include "views/proxies/ProxiesTexts.h"
#include "views/proxies/ProxyCardPainter.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonPopup.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/GuardedSlot.h"
#include "widgets/Scopes.h"

namespace
{
    // Wraps the context's objects in callbacks so that the views below do not depend on the action
    // classes. The pointers are captured raw and must outlive the views. A null action turns its
    // callback into a no-op.
    ProxiesPageServices proxiesServicesOf(const ProxiesViewContext &context)
    {
        ProxiesPageServices services;
        services.container = context.container;
        services.clock = context.clock;
        services.engine = context.engine;
        // Records the choice in the profile first and then asks for the debounced proxy change.
        // Each half works without the other.
        services.selectProxy
            = [profiles = context.profiles, proxies = context.proxies](const QString &group, const QString &proxy) {
                  if (profiles)
                      profiles->updateCurrentSelectedMap(group, proxy);
                  if (proxies)
                      proxies->changeProxyDebounce(group, proxy);
              };
        services.showNotifier = [global = context.global](const QString &text) {
            if (global)
                global->ui().showNotifier(text);
        };
        services.updateCurrentGroupName = [proxies = context.proxies](const QString &name) {
            if (proxies)
                proxies->updateCurrentGroupName(name);
        };
        services.updateCurrentUnfoldSet = [proxies = context.proxies](const TextSet &set) {
            if (proxies)
                proxies->updateCurrentUnfoldSet(set);
        };
        return services;
    }

    // Supplies the provider operations with their side effects as coroutines. The raw pointers are
    // copied out of the context first, so the lambdas do not refer to the context after this
    // function returns. Without a paths object both directories are empty strings.
    std::shared_ptr<ProvidersOperations> proxiesProvidersOf(const ProxiesViewContext &context)
    {
        StateContainer *container = context.container;
        CoreController *core = context.coreController;
        ProxiesAction *proxies = context.proxies;
        GlobalState *global = context.global;
        return std::make_shared<ProvidersOperations>(ProvidersOperations::Dependencies {
            .updateProvider = [proxies](ExternalProvider provider) -> QCoro::Task<tl::expected<QString, QString>> {
                auto updating = proxies->updateProvider(std::move(provider));
                const auto outcome = co_await std::move(updating);
                co_return outcome;
            },
            .sideLoad = [core](QString name, QString content) -> QCoro::Task<QString> {
                auto sending = core->sideLoadExternalProvider(std::move(name), std::move(content));
                const QString refusal = co_await std::move(sending);
                co_return refusal;
            },
            .refreshProvider = [core, container](QString name) -> QCoro::Task<tl::expected<void, QString>> {
                // Reads the provider again from the core and publishes it through the notifier. On
                // failure the error is returned and the stored provider stays as it was.
                auto reading = core->getExternalProvider(std::move(name));
                const auto fresh = co_await std::move(reading);
                if (!fresh)
                    co_return tl::unexpected(fresh.error());
                container->notifier(providersProvider).setProvider(*fresh);
                co_return tl::expected<void, QString> {};
            },
            .updateGroupsDebounce =
                [proxies] {
                    if (proxies)
                        proxies->updateGroupsDebounce();
                },
            .showMessages = [global](QList<UpdatingMessage> messages) -> QCoro::Task<> {
                if (!global)
                    co_return;
                auto showing = global->showAllUpdatingMessagesDialog(std::move(messages));
                co_await std::move(showing);
            },
            .pickFile = [container]() -> QCoro::Task<std::optional<QByteArray>> {
                // The picker is fetched on each call, so one that is registered later or replaced
                // is picked up.
                Picker *picker = container->services().picker;
                if (!picker)
                    co_return std::nullopt;
                auto picking = picker->pickerFile(true);
                const auto picked = co_await std::move(picking);
                // The outer result and the value inside it can each be empty. Both cases are
                // reported as no file, so the caller cannot tell them apart.
                if (!picked || !*picked)
                    co_return std::nullopt;
                co_return (*picked)->bytes;
            },
            .providerArea = context.paths ? context.paths->getProvidersRootPath() : QString(),
            .homeDir = context.paths ? context.paths->homeDirPath() : QString(),
        });
    }
}

ProxiesView::ProxiesView(const ProxiesViewContext &context, QWidget *parent)
    : ProxiesView(proxiesServicesOf(context), proxiesProvidersOf(context), context.global, parent, context.backBlocks)
{
}

// Both ways of constructing the page end here. The name cache belongs to the page and not to a
// body, so it survives a switch between tabs and list.
ProxiesView::ProxiesView(const ProxiesPageServices &services, std::shared_ptr<ProvidersOperations> providers,
    GlobalState *global, QWidget *parent, std::shared_ptr<BackBlockCounter> backBlocks)
    : QWidget(parent)
    , m_services(services)
    , m_providers(std::move(providers))
    , m_global(global)
    , m_backBlocks(std::move(backBlocks))
    , m_names(std::make_unique<ProxyNameCache>())
{
    setUp();
}

ProxiesView::~ProxiesView() = default;

ProxiesTabView *ProxiesView::tabView() const
{
    return m_tabView;
}

ProxiesListView *ProxiesView::listView() const
{
    return m_listView;
}

// Creates the scaffold before subscribing, because the listeners that fire immediately already use
// it.
void ProxiesView::setUp()
{
    setObjectName(QStringLiteral("proxiesView"));
    StateContainer &container = *m_services.container;
    m_scaffold = new CommonScaffold;
    m_scaffold->setTitle(ProxiesTexts::title());
    fillWith(this, m_scaffold);

    AppBarSearchState search;
    // Captures the container and not the page; the handler only writes the query into the state
    // for the proxies tag.
    search.onSearch = [container = m_services.container](const QString &query) {
        container->notifier(queryProvider(QueryTag::proxies)).setValue(query);
    };
    search.autoAddSearch = true;
    m_scaffold->setSearchState(search);
    if (m_backBlocks)
        m_scaffold->setBackBlocks(m_backBlocks);

    // Only the flag is stored. The popup's builder reads it when it makes the menu, so a change
    // needs no rebuild of the actions.
    m_subscriptions.push_back(container.listenSelected(
        providersProvider, [](const SharedList<ExternalProvider> &providers) { return !providers.isEmpty(); }, this,
        [this](bool has) { m_hasProviders = has; }, StateListen::fireImmediately));
    m_subscriptions.push_back(container.listenSelected(
        proxiesStyleSettingProvider, [](const ProxiesStyleProps &props) { return props.type == ProxiesType::tab; },
        this,
        [this](bool tab) {
            // The first notification must build a body even if its value equals the initial m_tab.
            // Later ones with the same mode are skipped, which keeps the body and its scroll
            // position.
            if (m_bodyBuilt && tab == m_tab)
                return;
            m_tab = tab;
            rebuildBody();
        },
        StateListen::fireImmediately));
    // Leaving the page ends a search in progress. This listener does not ask for an immediate
    // call, as there is no search to end during construction.
    m_subscriptions.push_back(container.listenSelected(
        currentPageLabelProvider, [](PageLabel label) { return label == PageLabel::proxies; }, this,
        [this](bool here) {
            if (!here && m_scaffold)
                m_scaffold->handleExitSearching();
        }));
    m_subscriptions.push_back(container.listen(
        loadingProvider(LoadingTag::proxies), this, [this](bool loading) { m_scaffold->setLoading(loading); },
        StateListen::fireImmediately));
}

void ProxiesView::rebuildBody()
{
    m_bodyBuilt = true;
    // Deletion is deferred, so the old body exists until control is back in the event loop, and
    // the new one is set in the meantime.
    if (QWidget *old = m_scaffold->body())
        old->deleteLater();
    if (m_tab) {
        // The guarded pointer would become null only once the old view is really destroyed.
        // Clearing it now keeps listView() from returning a view that is on its way out.
        m_listView.clear();
        m_tabView = new ProxiesTabView(m_services, *m_names);
        m_scaffold->setBody(m_tabView);
        // The button guards this particular view, so a press after the view is gone finishes
        // without testing.
        const QPointer<ProxiesTabView> tabs = m_tabView;
        m_scaffold->setFloatingActionButton(new DelayTestButton([tabs]() -> QCoro::Task<> {
            if (!tabs)
                co_return;
            auto testing = tabs->delayTestCurrentGroup();
            co_await std::move(testing);
        }));
    } else {
        m_tabView.clear();
        m_listView = new ProxiesListView(m_services, *m_names);
        m_scaffold->setBody(m_listView);
        // List mode has no group-test button, so the one left from tab mode is removed.
        m_scaffold->setFloatingActionButton(nullptr);
    }
    // Must come after the new view is stored, because the locate button captures m_tabView.
    rebuildActions();
}

// Makes a fresh set of actions for the current mode. The locate button exists in tab mode only,
// since it scrolls a tab page; the menu is there in both.
void ProxiesView::rebuildActions()
{
    QList<QWidget *> actions;
    if (m_tab) {
        auto *locate = new material::IconButton(material::Icons::fromCodePoint(0xE061));
        locate->setObjectName(QStringLiteral("proxiesLocateIconButton"));
        const QPointer<ProxiesTabView> tabs = m_tabView;
        connect(locate, &QAbstractButton::clicked, this, [tabs] {
            if (tabs)
                tabs->scrollToGroupSelected();
        });
        actions.append(locate);
    }
    const QPointer<ProxiesView> self(this);
    // Takes two builders: one for the button, which receives the function that opens the popup,
    // and one for the menu itself. Both hold the page through a guarded pointer.
    auto *menu = new CommonPopupBox(
        [self](CommonPopupBox::Open open) -> QWidget * {
            auto *button = new material::IconButton(material::Icons::fromCodePoint(0xE404));
            button->setObjectName(QStringLiteral("proxiesMenuIconButton"));
            QObject::connect(button, &QAbstractButton::clicked, button, [self, open] {
                if (!self)
                    return;
                // Read at the click, so the offset suits the present layout: none on mobile, 20
                // down otherwise.
                const bool mobile = self->m_services.container->read(isMobileViewProvider);
                open(mobile ? QPointF(0, 0) : QPointF(0, 20));
            });
            return button;
        },
        [self]() -> QWidget * {
            QList<PopupMenuItemData> items;
            PopupMenuItemData settings;
            settings.label = ProxiesTexts::settings();
            settings.icon = 0xE683;
            settings.onPressed = guardedSlot(self.data(), &ProxiesView::openSettings);
            items.append(settings);
            // Without external providers the menu offers just the settings entry.
            if (self && self->m_hasProviders) {
                PopupMenuItemData providers;
                providers.label = ProxiesTexts::providers();
                providers.icon = 0xF2BD;
                providers.onPressed = guardedSlot(self.data(), &ProxiesView::openProviders);
                items.append(providers);
            }
            return new CommonPopupMenu(items);
        });
    actions.append(menu);
    m_scaffold->setActions(actions);
}

void ProxiesView::openSettings()
{
    AdaptivePresenter presenter([container = m_services.container] { return container->read(isMobileViewProvider); });
    SheetProps props;
    props.isScrollControlled = true;
    // The builder captures the container and not the page, so the sheet's content does not depend
    // on the page staying alive.
    StateContainer *container = m_services.container;
    auto opening = presenter.showSheet(
        this,
        [container](QWidget *) -> QWidget * {
            return new AdaptiveSheetScaffold(new ProxiesSetting(*container),
                AdaptiveSheetScaffold::Options { ProxiesTexts::settings(), false, {}, {} });
        },
        props);
    // Starts the sheet without waiting for it; its result is not used.
    QCoro::connect(std::move(opening), this, [](const QVariant &) {});
}

void ProxiesView::openProviders()
{
    AdaptivePresenter presenter([container = m_services.container] { return container->read(isMobileViewProvider); });
    StateContainer *container = m_services.container;
    // A shared copy keeps the operations alive for as long as the opened view uses them, even if
    // this page is destroyed first. The global state and the clock are raw pointers and must
    // outlive that view.
    const std::shared_ptr<ProvidersOperations> operations = m_providers;
    GlobalState *global = m_global;
    Clock *clock = m_services.clock;
    auto opening = presenter.showExtend(this, [container, operations, global, clock](QWidget *) -> QWidget * {
        return new ProvidersView(*container, operations, global, *clock);
    });
    QCoro::connect(std::move(opening), this, [](const QVariant &) {});
}
