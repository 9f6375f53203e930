/*
 * Shows the stored profiles as a grid of cards and runs what the user does with them, such as
 * selecting, updating, exporting or deleting. ProfilesView listens to the state container and
 * either adjusts the cards in place or replaces them in rebuild(); a tap on a card writes the
 * current profile id to that container, and the mark comes back through the listener. Since a
 * rebuild can remove a card while its coroutine still waits, the coroutines copy what they need
 * before the first wait and afterwards use those copies or a checked QPointer.
 */
#include "views/profiles/ProfilesView.h"

#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "common/Clock.h"
#include "common/DateTimeExt.h"
#include "controls/IconButton.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/SidebarServices.h"
#include "manager/appstate/ui/BaseNavigator.h"
#include "models/PopupMenuItemData.h"
#include "profile/ProfileFiles.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StoredLists.h"
#include "providers/ViewState.h"
#include "theme/Theme.h"
#include "views/profiles/ProfilesLogic.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonCard.h"
#include "widgets/CommonPopup.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/Grid.h"
#include "widgets/ListItem.h"
#include "widgets/NextTurnOnce.h"
#include "widgets/NullStatus.h"
#include "widgets/ScrollAreas.h"
#include "widgets/ScrollColumn.h"
#include "widgets/SmallControls.h"
#include "widgets/StandInPage.h"
#include "widgets/SubscriptionInfoView.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr double gridSpacing = 14;

    /// A menu entry whose tap reaches the card only while the card lives.
    PopupMenuItemData profileMenuEntry(const QString &label, char32_t icon, const QPointer<ProfileItem> &card,
        std::function<void(ProfileItem &)> action)
    {
        PopupMenuItemData entry;
        entry.label = label;
        entry.icon = icon;
        entry.onPressed = [card, action = std::move(action)] {
            if (card)
                action(*card);
        };
        return entry;
    }

    /// One profile of an update-all run; a failure joins `messages`. The
    /// service's profile goes through the service's refresh, as a card's
    /// update does.
    QCoro::Task<> updateOneOfAll(
        ProfilesViewServices services, Profile profile, bool service, std::shared_ptr<QList<UpdatingMessage>> messages)
    {
        // The caller has to make sure that session is set when service is true, and updateProfile
        // when it is false; updateAll() skips profiles for which that does not hold.
        if (service) {
            auto refreshing = services.session->refreshMelvoraProfile(profile, true);
            const bool refreshed = co_await std::move(refreshing);
            if (!refreshed)
                messages->append(
                    UpdatingMessage { profile.realLabel(), AppLocalizations::current().mvUpdateSubscriptionFailed() });
            co_return;
        }
        auto updating = services.updateProfile(profile);
        const tl::expected<void, QString> updated = co_await std::move(updating);
        if (!updated)
            messages->append(UpdatingMessage { profile.realLabel(), updated.error() });
    }

    /// Reads the whole file at `path`.
    tl::expected<QByteArray, QString> readProfileBytes(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return tl::make_unexpected(file.errorString());
        return file.readAll();
    }
}

// One repeating timer per ProfilesView, handed to each card by reference, so that the time labels
// change on the same tick instead of running a timer each.
MinuteTicker::MinuteTicker(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_timer(clock.repeating(std::chrono::minutes(1), [this] { emit ticked(); }))
{
}

MinuteTicker::~MinuteTicker() = default;

LastUpdateTimeText::LastUpdateTimeText(
    std::optional<QDateTime> lastUpdateDate, bool light, MinuteTicker &ticker, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_lastUpdateDate(std::move(lastUpdateDate))
    , m_clock(clock)
    , m_label(new material::TextLabel(QString(), material::TextStyle::labelSmall, this))
{
    setObjectName(u"lastUpdateTimeText"_s);
    fillWith(this, m_label);
    m_label->setColorRole(light ? &material::ColorScheme::onSurfaceVariant : &material::ColorScheme::outline);
    refresh();
    // Without a date the label stays empty, so there is nothing to refresh. With this as the
    // context, the connection ends with the label while the ticker lives on.
    if (m_lastUpdateDate)
        connect(&ticker, &MinuteTicker::ticked, this, [this] { refresh(); });
}

QString LastUpdateTimeText::text() const
{
    return m_label->text();
}

void LastUpdateTimeText::refresh()
{
    m_label->setText(m_lastUpdateDate ? DateTimeExt::getLastUpdateTimeDesc(*m_lastUpdateDate, m_clock) : QString());
}

// Builds the whole card for a fixed profile; a changed profile gets a new card from
// ProfilesView::rebuild(). followUpdating() has to come last, because it calls setUpdating() at
// once and that works on the update button, the menu box and the spinner made here.
ProfileItem::ProfileItem(const ProfilesViewServices &services, Profile profile, std::optional<ProfileId> groupValue,
    std::function<void(ProfileId)> onChanged, MinuteTicker &ticker, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_profile(std::move(profile))
    , m_onChanged(std::move(onChanged))
{
    setObjectName(u"profileItem_"_s + QString::number(m_profile.id.value()));
    // Without a session no profile counts as the service's, so updateProfile() can use the session
    // unchecked whenever this is true.
    m_serviceProfile = m_services.session && m_services.session->isMelvoraProfile(m_profile);
    const bool url = ProfilesLogic::kindOf(m_profile) == ProfileKind::url;
    const AppLocalizations texts = AppLocalizations::current();

    auto *titleColumn = new QWidget;
    auto *column = new QVBoxLayout(titleColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *label = new material::TextLabel(m_profile.realLabel(), material::TextStyle::titleMedium);
    label->setObjectName(u"profileLabel"_s);
    // Ignored width with a minimum of 0 lets the layout squeeze a long name instead of widening
    // the card for it.
    label->setWordWrap(false);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(label);
    column->addSpacing(8);
    if (url && SubscriptionInfoView::showsInfo(m_profile.subscriptionInfo))
        column->addWidget(new SubscriptionInfoView(m_profile.subscriptionInfo));
    column->addWidget(new LastUpdateTimeText(
        m_profile.lastUpdateDate, url, ticker, m_services.clock ? *m_services.clock : Clock::system()));

    auto *trailing = new QWidget;
    auto *row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QPointer<ProfileItem> self(this);
    if (url) {
        auto *update = new material::IconButton(static_cast<material::Icon>(0xE627));
        update->setObjectName(u"profileUpdateButton"_s);
        update->setToolTip(texts.updateSubscription());
        update->setContentColor(material::Theme::instance().color(&material::ColorScheme::primary));
        connect(update, &QAbstractButton::clicked, this, [this] { QCoro::connect(updateProfile(), this, [] {}); });
        row->addWidget(update);
        m_updateButton = update;
    }
    // The service's profile gets no menu unless developer mode is on; without a container
    // developer mode counts as off.
    const bool developer = m_services.container && m_services.container->read(appSettingProvider).developerMode;
    if (!m_serviceProfile || developer) {
        // Menu button and spinner share one cell of a fixed 40 by 40 box, so that swapping them in
        // setUpdating() doesn't shift the row.
        auto *box = new QWidget;
        box->setFixedSize(40, 40);
        auto *boxLayout = new QGridLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        auto *menu = new CommonPopupBox(
            [](CommonPopupBox::Open open) -> QWidget * {
                auto *button = new material::IconButton(static_cast<material::Icon>(0xE5D4));
                button->setObjectName(u"profileMenuButton"_s);
                QObject::connect(button, &QAbstractButton::clicked, button, [open] { open(QPointF(0, 0)); });
                return button;
            },
            [self]() -> QWidget * {
                // Built when the popup asks for it, not together with the card; if the card has
                // gone by then, the menu is empty.
                return new CommonPopupMenu(self ? self->menuItems() : QList<PopupMenuItemData>());
            });
        menu->setObjectName(u"profileMenuBox"_s);
        boxLayout->addWidget(menu, 0, 0, Qt::AlignCenter);
        auto *spinner = new material::CircularProgressIndicator;
        spinner->setFixedSize(20, 20);
        spinner->setObjectName(u"profileUpdatingSpinner"_s);
        spinner->hide();
        boxLayout->addWidget(spinner, 0, 0, Qt::AlignCenter);
        row->addWidget(box);
        m_menuBox = menu;
        m_spinner = spinner;
    }

    ListItem::Props props;
    props.title = titleColumn;
    props.trailing = trailing;
    props.padding = QMargins(16, 0, 16, 0);
    props.horizontalTitleGap = 16;
    // A tap only reports the id. The card doesn't mark itself: the mark arrives through
    // setSelected() once the state has changed.
    props.onTap = [self] {
        if (self && self->m_onChanged)
            self->m_onChanged(self->m_profile.id);
    };
    auto *tile = new ListItem(props);

    CommonCardOptions options;
    options.isSelected = groupValue && *groupValue == m_profile.id;
    options.onPressed = [self] {
        if (self && self->m_onChanged)
            self->m_onChanged(self->m_profile.id);
    };
    auto *card = new CommonCard(tile, options);
    card->setObjectName(u"profileCard"_s);
    m_card = card;
    fillWith(this, card);
    followUpdating();
}

bool ProfileItem::isSelected() const
{
    return static_cast<CommonCard *>(m_card)->isSelected();
}

void ProfileItem::setSelected(bool selected)
{
    static_cast<CommonCard *>(m_card)->setSelected(selected);
}

bool ProfileItem::hasMenu() const
{
    return m_menuBox != nullptr;
}

// Listens under the key of this profile. fireImmediately matters for a card rebuilt in the middle
// of an update: it starts with the spinner rather than the menu.
void ProfileItem::followUpdating()
{
    if (!m_services.container)
        return;
    m_updating = m_services.container->listen(
        isUpdatingProvider(ProfileExtension::updatingKey(m_profile)), this,
        [this](bool updating) { setUpdating(updating); }, StateListen::fireImmediately);
}

// m_spinner is created together with m_menuBox, so one test covers both. A service profile without
// a menu shows a running update just by its disabled button.
void ProfileItem::setUpdating(bool updating)
{
    if (m_updateButton)
        m_updateButton->setEnabled(!updating);
    if (m_menuBox) {
        m_menuBox->setVisible(!updating);
        m_spinner->setVisible(updating);
    }
}

QList<PopupMenuItemData> ProfileItem::menuItems()
{
    const AppLocalizations texts = AppLocalizations::current();
    const bool url = ProfilesLogic::kindOf(m_profile) == ProfileKind::url;
    const QPointer<ProfileItem> self(this);
    QList<PopupMenuItemData> items;
    items.append(profileMenuEntry(texts.edit(), 0xE3C9, self, [](ProfileItem &item) {
        if (!item.m_services.editPage) {
            item.openPage(nullptr, AppLocalizations::current().edit());
            return;
        }
        // Copies, because the sheet builder below must not depend on the card, which can be
        // replaced while the sheet is open.
        const Profile profile = item.m_profile;
        auto builder = item.m_services.editPage;
        StateContainer *container = item.m_services.container;
        auto presenter = std::make_shared<AdaptivePresenter>(
            [container] { return container && container->read(isMobileViewProvider); });
        // The completion callback holds a reference to the presenter, which keeps it alive past
        // the end of this handler while the sheet is awaited.
        QCoro::connect(
            presenter->showExtend(&item,
                [builder, profile](QWidget *) -> QWidget * {
                    return new AdaptiveSheetScaffold(builder(profile),
                        AdaptiveSheetScaffold::Options { AppLocalizations::current().edit(), false, {}, {} });
                }),
            &item, [presenter](const QVariant &) {});
    }));
    items.append(profileMenuEntry(texts.preview(), 0xE8F4, self, [](ProfileItem &item) {
        item.openPage(item.m_services.previewPage ? item.m_services.previewPage(item.m_profile) : nullptr,
            AppLocalizations::current().preview());
    }));
    if (url)
        items.append(profileMenuEntry(texts.updateSubscription(), 0xE627, self,
            [](ProfileItem &item) { QCoro::connect(item.updateProfile(), &item, [] {}); }));
    PopupMenuItemData more;
    more.label = texts.more();
    more.icon = 0xE5D3;
    more.subItems.append(profileMenuEntry(texts.override(), 0xE8B8, self, [](ProfileItem &item) {
        item.openPage(item.m_services.overridePage ? item.m_services.overridePage(item.m_profile.id) : nullptr,
            AppLocalizations::current().override());
    }));
    if (url)
        more.subItems.append(
            profileMenuEntry(texts.copyLink(), 0xE14D, self, [](ProfileItem &item) { item.copyLink(); }));
    more.subItems.append(profileMenuEntry(
        texts.exportFile(), 0xE2C4, self, [](ProfileItem &item) { QCoro::connect(item.exportFile(), &item, [] {}); }));
    items.append(more);
    PopupMenuItemData remove = profileMenuEntry(
        texts.delete_(), 0xE872, self, [](ProfileItem &item) { QCoro::connect(item.deleteProfile(), &item, [] {}); });
    remove.danger = true;
    items.append(remove);
    return items;
}

// Flattens the menu into strings, parents before their children: an entry A with a child B gives
// "A" and "A / B". menuItems() is not const because its entries act on the card; here they are
// only read, so the cast changes nothing.
QStringList ProfileItem::menuLabels() const
{
    QStringList labels;
    for (const PopupMenuItemData &item : const_cast<ProfileItem *>(this)->menuItems()) {
        labels.append(item.label);
        for (const PopupMenuItemData &sub : item.subItems)
            labels.append(item.label + u" / "_s + sub.label);
    }
    return labels;
}

void ProfileItem::openPage(QWidget *page, const QString &title)
{
    if (!m_services.container)
        return;
    QWidget *shown = page ? page : standInPage(title);
    QCoro::connect(BaseNavigator::push(*m_services.container, this, shown), this, [](const QVariant &) {});
}

// Updates one profile under the profiles loading tag, the one ProfilesView shows in its scaffold.
// After the wait it uses copies alone, so no QPointer is needed even if the refreshed list
// replaces the card meanwhile.
QCoro::Task<> ProfileItem::updateProfile()
{
    if (m_profile.url.isEmpty() || !m_services.global)
        co_return;
    const ProfilesViewServices services = m_services;
    const Profile profile = m_profile;
    const bool service = m_serviceProfile;
    // The service's own profile goes through the service's refresh; a user's
    // own subscription URL is never sent to the service's hosts.
    auto running = services.global->loadingRun<bool>(
        [services, profile, service]() -> QCoro::Task<tl::expected<bool, QString>> {
            if (service) {
                auto refreshing = services.session->refreshMelvoraProfile(profile, true);
                const bool refreshed = co_await std::move(refreshing);
                co_return refreshed;
            }
            // A missing callback counts as a failure, so the user still gets the notice below.
            if (!services.updateProfile)
                co_return false;
            auto updating = services.updateProfile(profile);
            const tl::expected<void, QString> updated = co_await std::move(updating);
            if (!updated) {
                services.global->log(
                    u"update profile "_s + profile.realLabel() + u": "_s + updated.error(), LogLevel::warning);
                co_return false;
            }
            co_return true;
        },
        LoadingTag::profiles);
    const std::optional<bool> result = co_await std::move(running);
    if (!result || !*result)
        services.global->ui().showNotifier(AppLocalizations::current().mvUpdateSubscriptionFailed());
}

// Finds the stored file, reads it and hands the bytes to saveFile under a name from
// exportFileName(). Does nothing unless global, saveFile and profileFile are all set.
QCoro::Task<> ProfileItem::exportFile()
{
    if (!m_services.global || !m_services.saveFile || !m_services.profileFile)
        co_return;
    const QPointer<ProfileItem> self(this);
    const ProfilesViewServices services = m_services;
    const Profile profile = m_profile;
    GlobalState::RunOptions options;
    options.silence = false;
    options.title = AppLocalizations::current().tip();
    auto running = services.global->safeRun<bool>(
        [services, profile]() -> QCoro::Task<tl::expected<bool, QString>> {
            const tl::expected<QString, QString> path = services.profileFile(profile);
            if (!path)
                co_return tl::make_unexpected(path.error());
            tl::expected<QByteArray, QString> bytes = readProfileBytes(*path);
            if (!bytes)
                co_return tl::make_unexpected(bytes.error());
            // The id is the name of last resort: a label of ".." shrinks to "." and is refused, so
            // profile 7 is offered as "7".
            const QString name
                = ProfilesLogic::exportFileName(profile.realLabel(), QString::number(profile.id.value()));
            auto saving = services.saveFile(name, std::move(*bytes));
            const tl::expected<std::optional<QString>, QString> saved = co_await std::move(saving);
            if (!saved)
                co_return tl::make_unexpected(saved.error());
            // No path and no error means that nothing was saved, as on a cancel; that gives false
            // and no success notice.
            co_return saved->has_value();
        },
        options);
    const std::optional<bool> exported = co_await std::move(running);
    if (exported && *exported && self)
        services.global->ui().showNotifier(AppLocalizations::current().exportSuccess());
}

void ProfileItem::copyLink()
{
    if (m_services.copyText)
        m_services.copyText(m_profile.url);
    if (m_services.global)
        m_services.global->ui().showNotifier(AppLocalizations::current().copySuccess());
}

// Deletes after a confirmation; a dismissed question counts as a no. The card is not removed here:
// it goes when the changed profile list makes ProfilesView rebuild its grid.
QCoro::Task<> ProfileItem::deleteProfile()
{
    if (!m_services.global || !m_services.deleteProfile)
        co_return;
    const ProfilesViewServices services = m_services;
    const ProfileId id = m_profile.id;
    const AppLocalizations texts = AppLocalizations::current();
    auto asking
        = services.global->ui().showMessage(texts.tip(), texts.deleteTip(texts.profile()), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!answer || !*answer)
        co_return;
    auto deleting = services.deleteProfile(id);
    co_await std::move(deleting);
}

// container must be set, since it is used unchecked here and in the rebuild methods. The listeners
// keep the view current from then on, and the direct calls at the end fill it for the first time.
ProfilesView::ProfilesView(ProfilesViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_ticker(new MinuteTicker(m_services.clock ? *m_services.clock : Clock::system(), this))
    , m_scaffold(new CommonScaffold(this))
    , m_rebuildLater(new NextTurnOnce([this] { rebuild(); }, this))
{
    setObjectName(u"profilesView"_s);
    fillWith(this, m_scaffold);
    m_scaffold->setTitle(AppLocalizations::current().mvMySubscription());
    StateContainer *container = m_services.container;
    // Two ways to follow a change: the same list with a grid on screen is adjusted in place, which
    // keeps the cards and the scroll area; a different list, or a page without a grid, goes to a
    // full rebuild.
    m_subscriptions.push_back(container->listen(profilesStateProvider, this, [this](const ProfilesState &state) {
        // A new width only moves the cards, a new current profile only marks one.
        if (m_grid && state.profiles.isSameAs(m_shownProfiles)) {
            m_grid->setCrossAxisCount(state.columns);
            m_shownCurrent = state.currentProfileId;
            for (ProfileItem *card : cards())
                card->setSelected(state.currentProfileId == std::optional(card->profile().id));
            return;
        }
        m_rebuildLater->request();
    }));
    // Developer mode decides both the add button and whether a service profile's card has a menu,
    // so both parts are redone. Selecting the one field keeps other setting changes from reaching
    // here.
    m_subscriptions.push_back(container->listenSelected(
        appSettingProvider, [](const AppSettingProps &props) { return props.developerMode; }, this,
        [this](bool) {
            rebuildFab();
            m_rebuildLater->request();
        }));
    // fireImmediately shows a loading that began before this view was created.
    m_subscriptions.push_back(container->listen(
        loadingProvider(LoadingTag::profiles), this, [this](bool loading) { m_scaffold->setLoading(loading); },
        StateListen::fireImmediately));
    rebuildFab();
    rebuild();
}

ProfilesView::~ProfilesView() = default;

// Empty while no grid is shown. The cast holds because rebuild() puts nothing but ProfileItem into
// the grid items.
QList<ProfileItem *> ProfilesView::cards() const
{
    QList<ProfileItem *> found;
    if (!m_grid)
        return found;
    for (GridItemWidget *item : m_grid->items())
        found.append(static_cast<ProfileItem *>(item->child()));
    return found;
}

int ProfilesView::columns() const
{
    return m_grid ? m_grid->crossAxisCount() : 0;
}

// Replaces the body from the current state: one card per profile, or an illustration when there
// are none. m_shownProfiles records what is on screen, and the listener compares against it to
// decide whether the cards can stay.
void ProfilesView::rebuild()
{
    StateContainer *container = m_services.container;
    const ProfilesState state = container->read(profilesStateProvider);
    m_shownProfiles = state.profiles;
    m_shownCurrent = state.currentProfileId;
    const QList<Profile> &profiles = *state.profiles;
    const std::optional<ProfileId> current = state.currentProfileId;
    rebuildActions();
    if (profiles.isEmpty()) {
        // Cleared so that cards(), columns() and the listener stop using the grid that setBody()
        // replaces.
        m_grid = nullptr;
        const AppLocalizations texts = AppLocalizations::current();
        auto *empty = new NullStatus(texts.nullProfileDesc(), new EmptyIllustration(EmptyIllustration::Kind::profile));
        empty->setObjectName(u"profilesEmpty"_s);
        m_scaffold->setBody(empty);
        return;
    }
    const ScrollColumn list = scrollColumn(QMargins(16, 16, 16, 88));
    list.scroll->setObjectName(u"profilesScroll"_s);
    QVBoxLayout *column = list.column;
    auto *grid = new Grid(state.columns, gridSpacing, gridSpacing);
    grid->setObjectName(u"profilesGrid"_s);
    const QPointer<StateContainer> target(container);
    for (const Profile &profile : profiles) {
        auto *card = new ProfileItem(
            m_services, profile, current,
            [target](ProfileId id) {
                if (target)
                    target->notifier(currentProfileIdProvider).setValue(id);
            },
            *m_ticker);
        grid->addItem(new GridItemWidget(card));
    }
    column->addWidget(grid);
    column->addStretch(1);
    m_grid = grid;
    m_scaffold->setBody(list.scroll);
}

void ProfilesView::rebuildActions()
{
    const AppLocalizations texts = AppLocalizations::current();
    const bool empty = m_services.container->read(profilesStateProvider).profiles->isEmpty();
    QList<QWidget *> actions;
    if (!empty) {
        auto *updateAllButton = new material::IconButton(static_cast<material::Icon>(0xE627));
        updateAllButton->setObjectName(u"updateAllProfilesButton"_s);
        updateAllButton->setToolTip(texts.mvUpdateSubscription());
        connect(updateAllButton, &QAbstractButton::clicked, this, [this] { QCoro::connect(updateAll(), this, [] {}); });
        actions.append(updateAllButton);
    }
    auto *signOutButton = new material::IconButton(static_cast<material::Icon>(0xE9BA));
    signOutButton->setObjectName(u"profilesSignOutButton"_s);
    signOutButton->setToolTip(texts.mvSignOutAccount());
    connect(signOutButton, &QAbstractButton::clicked, this, [this] { QCoro::connect(signOut(), this, [] {}); });
    actions.append(signOutButton);
    m_scaffold->setActions(genActions(actions));
}

// The add button belongs to developer mode; nullptr takes it away when the mode is switched off.
void ProfilesView::rebuildFab()
{
    if (!m_services.container->read(appSettingProvider).developerMode) {
        m_scaffold->setFloatingActionButton(nullptr);
        return;
    }
    auto *add = new CommonFloatingActionButton(
        static_cast<material::Icon>(0xE145), AppLocalizations::current().addProfile(), [this] { openAddProfile(); });
    add->setObjectName(u"addProfileButton"_s);
    m_scaffold->setFloatingActionButton(add);
}

void ProfilesView::openAddProfile()
{
    const AppLocalizations texts = AppLocalizations::current();
    if (!m_services.addPage) {
        QCoro::connect(BaseNavigator::push(*m_services.container, this, standInPage(texts.addProfile())), this,
            [](const QVariant &) {});
        return;
    }
    StateContainer *container = m_services.container;
    auto presenter = std::make_shared<AdaptivePresenter>([container] { return container->read(isMobileViewProvider); });
    auto builder = m_services.addPage;
    QCoro::connect(
        presenter->showExtend(this,
            [builder](QWidget *) -> QWidget * {
                return new AdaptiveSheetScaffold(builder(),
                    AdaptiveSheetScaffold::Options { AppLocalizations::current().addProfile(), false, {}, {} });
            }),
        this, [presenter](const QVariant &) {});
}

// Updates the profiles with a URL side by side, then shows the failures in one dialog.
// m_updatingAll turns further taps away until that dialog has finished. After the first wait the
// body works on local copies, and touches the view again only through self.
QCoro::Task<> ProfilesView::updateAll()
{
    if (m_updatingAll)
        co_return;
    m_updatingAll = true;
    const QPointer<ProfilesView> self(this);
    const ProfilesViewServices services = m_services;
    // A copy of the list, so that profiles stored by the running updates do not change it under
    // the loop.
    const QList<Profile> profiles = *services.container->read(profilesStateProvider).profiles;
    // Shared, because each task appends to it whenever it happens to fail; the order is that of
    // the failures, not of the list.
    auto messages = std::make_shared<QList<UpdatingMessage>>();
    std::vector<QCoro::Task<>> tasks;
    for (const Profile &profile : profiles) {
        if (profile.url.isEmpty())
            continue;
        const bool service = services.session && services.session->isMelvoraProfile(profile);
        if (!service && !services.updateProfile)
            continue;
        // Started at once: the updates run together and are joined below.
        tasks.push_back(updateOneOfAll(services, profile, service, messages));
    }
    // Waiting one by one costs no extra time, since the tasks already run: with 2, 5 and 3 seconds
    // the loop takes about 5, not 10. Each task has to be awaited to the end before the messages
    // are complete.
    for (QCoro::Task<> &task : tasks) {
        QCoro::Task<> running = std::move(task);
        co_await std::move(running);
    }
    if (!messages->isEmpty() && services.global) {
        auto showing = services.global->showAllUpdatingMessagesDialog(*messages);
        co_await std::move(showing);
    }
    if (self) {
        // Reset before the signal, so that a receiver can start the next run at once.
        self->m_updatingAll = false;
        emit self->updateAllFinished();
    }
}

// Asks first, and treats a dismissed question as a no. Needs both the global state and a session.
QCoro::Task<> ProfilesView::signOut()
{
    if (!m_services.global || !m_services.session)
        co_return;
    // A shared_ptr of its own keeps the session alive through the question and the sign-out, even
    // if the view is destroyed meanwhile.
    const std::shared_ptr<SidebarServices> session = m_services.session;
    const AppLocalizations texts = AppLocalizations::current();
    auto asking = m_services.global->ui().showMessage(
        texts.mvSignOutAccount(), texts.mvSignOutAccountConfirm(), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    if (!answer || !*answer)
        co_return;
    auto signingOut = session->signOutClearingProfiles();
    co_await std::move(signingOut);
}
