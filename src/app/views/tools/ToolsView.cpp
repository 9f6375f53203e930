/*
 * Builds the tools page, and the advanced settings page behind it, as scrolling lists of rows. The
 * constructor sets up the lasting frame and calls `rebuild`, which composes the whole list anew; a
 * change of locale, developer mode or language calls it again. The notice dot, the subscription
 * card and the routing row also follow state by themselves, through listeners kept in
 * `m_rowSubscriptions` for the life of one list. What an entry opens comes from `m_services`: an
 * action goes before a page, and an entry with neither is left out. Updating, version checks and
 * signing out run as coroutines.
 */
#include "views/tools/ToolsView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "actions/GlobalState.h"
#include "common/Clock.h"
#include "controls/Button.h"
#include "controls/IconView.h"
#include "controls/Ink.h"
#include "controls/ProgressIndicator.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Messages.h"
#include "manager/appstate/ShellState.h"
#include "manager/appstate/SidebarServices.h"
#include "manager/appstate/ui/BaseNavigator.h"
#include "navigation/PageStack.h"
#include "overlays/BottomSheet.h"
#include "profile/ProfileFiles.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StoredLists.h"
#include "providers/ViewState.h"
#include "theme/Theme.h"
#include "views/tools/ToolsLogic.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/GuardedSlot.h"
#include "widgets/LanguageFollow.h"
#include "widgets/LayoutClear.h"
#include "widgets/ListItem.h"
#include "widgets/Scopes.h"
#include "widgets/ScrollAreas.h"
#include "widgets/ScrollColumn.h"

using namespace Qt::StringLiterals;

namespace
{
    // Fixed colours and not roles of the theme, so they are the same in every scheme.
    const QColor warningColor(0xEF, 0x44, 0x44);
    const QColor badgeColor(0x22, 0xC5, 0x5E);

    /// A rounded surface in a colour role of the theme at some opacity.
    class ToolsTintedBox final : public QWidget
    {
    public:
        ToolsTintedBox(material::ColorRole role, qreal alpha, qreal radius, QWidget *parent = nullptr)
            : QWidget(parent)
            , m_role(role)
            , m_alpha(alpha)
            , m_radius(radius)
        {
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // The box stores the role and looks up its colour at each paint, so after a theme
            // change a repaint is enough.
            QColor color = material::Theme::instance().color(m_role);
            color.setAlphaF(static_cast<float>(m_alpha));
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
        }

    private:
        material::ColorRole m_role;
        qreal m_alpha;
        qreal m_radius;
    };

    /// An icon with an optional 8 px dot over its top right corner.
    class BadgedIcon final : public QWidget
    {
    public:
        BadgedIcon(char32_t icon, int size, QWidget *parent = nullptr)
            : QWidget(parent)
            , m_icon(new material::IconView(static_cast<material::Icon>(icon), size, this))
            , m_size(size)
        {
            setFixedSize(size, size);
        }

        [[nodiscard]] material::IconView *icon() const { return m_icon; }
        void setBadge(bool badge)
        {
            m_badge = badge;
            m_dot->setVisible(badge);
        }
        [[nodiscard]] bool hasBadge() const { return m_badge; }
        [[nodiscard]] QSize sizeHint() const override { return { m_size, m_size }; }

    private:
        /// The dot, drawn over the glyph.
        class Dot final : public QWidget
        {
        public:
            explicit Dot(QWidget *parent)
                : QWidget(parent)
            {
                // Taps on the dot go through to the widget below it.
                setAttribute(Qt::WA_TransparentForMouseEvents);
                setFixedSize(8, 8);
            }

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter painter(this);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(Qt::NoPen);
                painter.setBrush(badgeColor);
                painter.drawEllipse(QRectF(rect()));
            }
        };

        material::IconView *m_icon;
        int m_size;
        bool m_badge = false;
        // Members are initialised in the order of their declaration, so this has to stay below
        // `m_size`, which it reads, and `m_icon`, which it must cover. With a 24 px icon the dot
        // starts at x = 24 - 7 = 17, y = 0, in the top right corner. It starts hidden, in step
        // with `m_badge`.
        QWidget *m_dot = [this] {
            auto *dot = new Dot(this);
            dot->move(m_size - 7, 0);
            dot->hide();
            dot->raise();
            return dot;
        }();
    };

    /// A tinted tile with an icon above a label, tappable.
    class QuickActionCard final : public QAbstractButton
    {
    public:
        QuickActionCard(char32_t icon, const QString &label, bool badge, QWidget *parent = nullptr)
            : QAbstractButton(parent)
        {
            setCursor(Qt::PointingHandCursor);
            auto *column = new QVBoxLayout(this);
            column->setContentsMargins(8, 16, 8, 16);
            column->setSpacing(6);
            auto *glyph = new BadgedIcon(icon, 26);
            glyph->icon()->setColorRole(&material::ColorScheme::primary);
            glyph->setBadge(badge);
            // The glyph, like the label below, lets the mouse through, so that the whole tile
            // reacts as one button.
            glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(glyph, 0, Qt::AlignHCenter);
            auto *text = new material::TextLabel(label, material::TextStyle::labelLarge);
            QFont font = text->font();
            font.setWeight(QFont::DemiBold);
            text->setFont(font);
            text->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(text, 0, Qt::AlignHCenter);
            new material::Ink(this);
        }

    protected:
        // `QAbstractButton` leaves its painting to the subclass. Only the background is drawn
        // here; icon and label are child widgets that paint themselves above it.
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor color = material::Theme::instance().color(&material::ColorScheme::primaryContainer);
            color.setAlphaF(0.5F);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRoundedRect(QRectF(rect()), 14, 14);
        }
    };

    QWidget *toolsIcon(char32_t icon, std::optional<QColor> color = std::nullopt)
    {
        auto *view = new material::IconView(static_cast<material::Icon>(icon), 24);
        if (color)
            view->setColor(*color);
        return view;
    }

    // The common shape of most rows. A row gets its behaviour either from a delegate, which opens
    // a page or a choice, or from `onTap`; callers pass one and leave the other empty. Without a
    // subtitle the property stays unset, so no empty label is made.
    ListItem *toolsRow(QWidget *leading, const QString &title, const std::optional<QString> &subtitle,
        std::shared_ptr<const Delegate> delegate, const ListItemContext &context, std::function<void()> onTap = {})
    {
        ListItem::Props props;
        props.leading = leading;
        props.title = ListItem::titleText(title);
        if (subtitle)
            props.subtitle = ListItem::subtitleText(*subtitle);
        props.onTap = std::move(onTap);
        return new ListItem(props, std::move(delegate), context);
    }
}

ToolsView::ToolsView(ToolsViewServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(u"toolsView"_s);
    LanguageFollow::markFollowsLanguage(this);
    StateContainer *container = m_services.container;
    // Has to exist before `rebuild` runs, because the rows receive it as a raw pointer in their
    // context. The lambda captures the container and not the view.
    m_presenter = std::make_unique<AdaptivePresenter>(
        [container] { return container && container->read(isMobileViewProvider); });
    auto *scaffold = new CommonScaffold(this);
    scaffold->setObjectName(u"toolsScaffold"_s);
    scaffold->setTitle(AppLocalizations::current().tools());
    m_scroll = framelessScroll();
    m_scroll->setObjectName(u"toolsScroll"_s);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scaffold->setBody(m_scroll);
    fillWith(this, scaffold);
    // Only the locale and the developer mode are selected, since other settings do not alter which
    // rows exist or what they say. This listener belongs in `m_subscriptions`: `rebuild` empties
    // `m_rowSubscriptions`, and a listener kept there would be removed by the first rebuild.
    m_subscriptions.push_back(container->listenSelected(
        appSettingProvider, [](const AppSettingProps &props) { return std::pair(props.locale, props.developerMode); },
        this, [this](const auto &) { rebuild(); }));
    rebuild();
}

ToolsView::~ToolsView() = default;

// The switch has no default on purpose of the compiler's check: with warnings on, a new entry
// without a title is reported. The empty text after it is reached only by a value outside the
// enumeration.
QString ToolsView::entryTitle(ToolsEntry entry)
{
    const AppLocalizations texts = AppLocalizations::current();
    switch (entry) {
    case ToolsEntry::customNodes:
        return texts.mvCustomNodesTitle();
    case ToolsEntry::buyOrRenew:
        return texts.mvBuyOrRenew();
    case ToolsEntry::contactSupport:
        return texts.mvContactSupport();
    case ToolsEntry::userCenter:
        return texts.mvUserCenter();
    case ToolsEntry::referralRewards:
        return texts.mvReferralRewards();
    case ToolsEntry::announcements:
        return texts.mvAnnouncements();
    case ToolsEntry::dataUsage:
        return texts.mvDataUsage();
    case ToolsEntry::reportIssue:
        return texts.mvReportIssueUploadLogs();
    case ToolsEntry::myTickets:
        return texts.mvMyTickets();
    case ToolsEntry::quickTour:
        return texts.mvTourReplay();
    case ToolsEntry::theme:
        return texts.theme();
    case ToolsEntry::developer:
        return texts.developerMode();
    case ToolsEntry::about:
        return texts.about();
    case ToolsEntry::application:
        return texts.application();
    case ToolsEntry::basicConfig:
        return texts.basicConfig();
    case ToolsEntry::backupAndRestore:
        return texts.backupAndRestore();
    case ToolsEntry::hotkeys:
        return texts.hotkeyManagement();
    case ToolsEntry::advancedConfig:
        return texts.advancedConfig();
    case ToolsEntry::resources:
        return texts.resources();
    }
    return {};
}

void ToolsView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Every text follows a newly loaded language.
    if (event->type() == QEvent::LanguageChange) {
        // The title belongs to the scaffold, which `rebuild` does not replace, so it needs its own
        // update. The lookup goes by object name and has to match the one set in the constructor.
        if (auto *scaffold = findChild<CommonScaffold *>(u"toolsScaffold"_s))
            scaffold->setTitle(AppLocalizations::current().tools());
        rebuild();
    }
}

// Composes the list from top to bottom in a new widget and swaps it into the scroll area at the
// end. Nothing is reused from the previous list, so a row may read state once while it is built if
// a change of that state leads back here, as the locale does.
void ToolsView::rebuild()
{
    // Remembered before the old list is taken out and set again at the end, so that switching a
    // setting does not throw the user back to the top. If the new list is shorter, the scroll bar
    // limits the value to its range.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // The old rows' listeners have to go before the new rows add theirs; otherwise each rebuild
    // would leave another set behind, updating widgets that are about to be deleted.
    m_rowSubscriptions.clear();
    const AppLocalizations texts = AppLocalizations::current();
    const bool developer = m_services.container->read(appSettingProvider).developerMode;
    const ListItemContext context { m_presenter.get() };

    auto *content = new QWidget;
    content->setObjectName(u"toolsList"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);

    // 1. The account card.
    if (m_services.accountCard) {
        auto *account = new QWidget;
        auto *accountLayout = new QVBoxLayout(account);
        accountLayout->setContentsMargins(16, 8, 16, 6);
        accountLayout->addWidget(m_services.accountCard());
        column->addWidget(account);
    }
    // 2. The subscription.
    column->addWidget(subscriptionCard());
    // 3. The single-node entry, for developers.
    if (developer) {
        // Developer mode alone is not enough: `entryItem` returns null when the services offer
        // neither an action nor a page for the entry.
        if (ListItem *nodes
            = entryItem(ToolsEntry::customNodes, 0xE8DC, texts.mvCustomNodesSubtitle(), u"toolsEntry_customNodes"_s))
            column->addWidget(nodes);
    }
    // 4. Quick actions.
    column->addWidget(quickActions());
    // 5. Services; the announcements icon shows a dot while a notice is unread.
    auto *noticeIcon = new BadgedIcon(0xE7F4, 24);
    noticeIcon->setObjectName(u"announcementsBadgeIcon"_s);
    // The icon may be gone while the listener remains: if announcements are not offered,
    // `pageItem` deletes it a few lines below. The guarded pointer turns later calls into no-ops.
    // Because the listener fires immediately, the dot is right from the start without a separate
    // read.
    const QPointer<BadgedIcon> badge(noticeIcon);
    m_rowSubscriptions.push_back(m_services.container->listen(
        melvoraNoticeUnreadProvider, noticeIcon,
        [badge](bool unread) {
            if (badge)
                badge->setBadge(unread);
        },
        StateListen::fireImmediately));
    QList<QWidget *> services {
        entryItem(ToolsEntry::userCenter, 0xE853, texts.mvUserCenterSubtitle(), u"toolsEntry_userCenter"_s),
        entryItem(ToolsEntry::referralRewards, 0xE8F6, texts.mvReferralSubtitle(), u"toolsEntry_referralRewards"_s),
        entryItem(ToolsEntry::announcements, 0xE7F4, texts.mvAnnouncementsSubtitle(), u"toolsEntry_announcements"_s,
            noticeIcon),
        entryItem(ToolsEntry::dataUsage, 0xE6E1, texts.mvDataUsageSubtitle(), u"toolsEntry_dataUsage"_s),
    };
    // Entries that are not offered come back as null and have to be dropped before
    // `generateSection` gets the list. The sections below do the same.
    services.removeAll(nullptr);
    for (QWidget *item : generateSection(services, texts.mvSectionServices(), false))
        column->addWidget(item);
    // 6. Help.
    QList<QWidget *> help {
        entryItem(ToolsEntry::reportIssue, 0xE868, texts.mvReportIssueSubtitle(), u"toolsEntry_reportIssue"_s),
        entryItem(ToolsEntry::myTickets, 0xE0BF, texts.mvMyTicketsSubtitle(), u"toolsEntry_myTickets"_s),
        pageItem(0xE873, texts.mvViewLogs(), texts.mvViewLogsSubtitle(), m_services.logsPage, u"toolsEntry_logs"_s),
    };
    // Built directly and not through `entryItem`, because the tap must go to `replayTour`, which
    // changes the page before it runs the action. A page registered for this entry would have no
    // effect; only an action makes the row appear.
    if (m_services.actions.value(ToolsEntry::quickTour)) {
        auto *tour = toolsRow(toolsIcon(0xE0C6), texts.mvTourReplay(), texts.mvTourReplaySubtitle(), {}, context,
            guardedSlot(this, &ToolsView::replayTour));
        tour->setObjectName(u"toolsEntry_quickTour"_s);
        help.append(tour);
    }
    help.removeAll(nullptr);
    for (QWidget *item : generateSection(help, texts.mvSectionHelp(), false))
        column->addWidget(item);
    // 7. Settings.
    QList<QWidget *> settings {
        routingItem(),
        languageItem(),
        entryItem(ToolsEntry::theme, 0xE40A, texts.themeDesc(), u"toolsEntry_theme"_s),
        pageItem(
            0xE8B8, texts.advancedTools(), texts.mvAdvancedSubtitle(), [this] { return advancedSettingsPage(); },
            u"toolsEntry_advancedSettings"_s),
    };
    settings.removeAll(nullptr);
    for (QWidget *item : generateSection(settings, texts.settings(), false))
        column->addWidget(item);
    // 8. Other.
    QList<QWidget *> other;
    // The version and sign-out rows are always present, so this section is never empty, even
    // without developer mode or an about page.
    if (developer)
        other.append(entryItem(ToolsEntry::developer, 0xE86F, std::nullopt, u"toolsEntry_developer"_s));
    other.append(entryItem(ToolsEntry::about, 0xE88E, std::nullopt, u"toolsEntry_about"_s));
    other.append(versionItem());
    other.append(signOutItem());
    other.removeAll(nullptr);
    for (QWidget *item : generateSection(other, texts.other(), false))
        column->addWidget(item);
    column->addStretch(1);

    // Taken out, the old list would be a window of its own until its deferred
    // delete: one that outlives this view and still gets the application's
    // language changes, with services that went with the view. It stays ours.
    if (QWidget *previous = m_scroll->takeWidget()) {
        previous->setParent(this);
        previous->deleteLater();
    }
    m_scroll->setWidget(content);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

// Makes the row for an entry, or returns null if there is nothing to open. `value` yields an empty
// function for an entry that is not in the map, so absent and empty count alike. If an entry has
// both an action and a page, the action is used. A given `leading` replaces the icon made from
// `icon`, and the callee takes charge of it.
ListItem *ToolsView::entryItem(ToolsEntry entry, char32_t icon, const std::optional<QString> &subtitle,
    const QString &objectName, QWidget *leading)
{
    const QString shownTitle = entryTitle(entry);
    const ListItemContext context { m_presenter.get() };
    ListItem *item = nullptr;
    if (const auto action = m_services.actions.value(entry)) {
        // The row keeps its own copy of the action and reaches the view through a guarded pointer,
        // so a tap after the view has gone does nothing.
        item = toolsRow(leading ? leading : toolsIcon(icon), shownTitle, subtitle, {}, context,
            [self = QPointer<ToolsView>(this), action] {
                if (self)
                    action(self.data());
            });
    } else {
        // Each entry opens what the composition gives it; without that, it is not offered.
        return pageItem(icon, shownTitle, subtitle, m_services.pages.value(entry), objectName, leading);
    }
    item->setObjectName(objectName);
    return item;
}

ListItem *ToolsView::pageItem(char32_t icon, const QString &title, const std::optional<QString> &subtitle,
    std::function<QWidget *()> page, const QString &objectName, QWidget *leading)
{
    // `leading` was handed over by the caller and has no parent yet. With no row to put it in, it
    // has to be deleted here or it would leak, as would the announcements icon when that page is
    // missing.
    if (!page) {
        delete leading;
        return nullptr;
    }
    auto delegate = std::make_shared<OpenDelegate>();
    delegate->widget = std::move(page);
    ListItem *item = toolsRow(
        leading ? leading : toolsIcon(icon), title, subtitle, delegate, ListItemContext { m_presenter.get() });
    item->setObjectName(objectName);
    return item;
}

// Lays out the card once and then keeps its changing parts current. `sync` redraws the subtitle,
// button and spinner from the present state; `watchUpdating` listens to the updating flag of
// whichever profile is the service's own. The listener on the profile list calls both, since a
// change there can replace that profile.
QWidget *ToolsView::subscriptionCard()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *outer = new QWidget;
    outer->setObjectName(u"toolsSubscriptionCard"_s);
    auto *outerLayout = new QVBoxLayout(outer);
    outerLayout->setContentsMargins(16, 4, 16, 4);
    auto *card = new ToolsTintedBox(&material::ColorScheme::primaryContainer, 0.5, 16);
    outerLayout->addWidget(card);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(18, 18, 18, 16);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *tile = new ToolsTintedBox(&material::ColorScheme::primary, 0.15, 12);
    tile->setFixedSize(44, 44);
    auto *tileLayout = new QVBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    auto *glyph = new material::IconView(static_cast<material::Icon>(0xE064), 26);
    glyph->setColorRole(&material::ColorScheme::primary);
    tileLayout->addWidget(glyph, 0, Qt::AlignCenter);
    header->addWidget(tile, 0, Qt::AlignTop);
    auto *texts_ = new QVBoxLayout;
    texts_->setSpacing(3);
    auto *title = new material::TextLabel(texts.mvMySubscription(), material::TextStyle::titleMedium);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    texts_->addWidget(title);
    auto *subtitle = new material::TextLabel(QString(), material::TextStyle::bodySmall);
    subtitle->setObjectName(u"toolsSubscriptionSubtitle"_s);
    subtitle->setWordWrap(true);
    subtitle->setColorRole(&material::ColorScheme::onSurfaceVariant);
    texts_->addWidget(subtitle);
    header->addLayout(texts_, 1);
    column->addLayout(header);
    column->addSpacing(14);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto *update = new material::Button(texts.mvUpdateSubscription(), material::ButtonVariant::filled);
    update->setObjectName(u"toolsUpdateSubscriptionButton"_s);
    update->setLeadingIcon(static_cast<material::Icon>(0xE627));
    // A child of the button outside any layout, so `sync` has to place it by hand.
    auto *spinner = new material::CircularProgressIndicator(update);
    spinner->setFixedSize(18, 18);
    spinner->hide();
    auto *manage = new material::Button(texts.mvManageSubscription(), material::ButtonVariant::outlined);
    manage->setObjectName(u"toolsManageSubscriptionButton"_s);
    buttons->addWidget(update, 1);
    buttons->addWidget(manage, 1);
    column->addLayout(buttons);
    column->addSpacing(10);
    auto *hint = new material::TextLabel(texts.mvKeepLatestHint(), material::TextStyle::bodySmall);
    hint->setWordWrap(true);
    QPalette hintPalette = hint->palette();
    QColor hintColor = material::Theme::instance().color(&material::ColorScheme::onSurface);
    hintColor.setAlphaF(0.85F);
    hintPalette.setColor(QPalette::WindowText, hintColor);
    hint->setPalette(hintPalette);
    column->addWidget(hint);

    const QPointer<ToolsView> self(this);
    connect(update, &QAbstractButton::clicked, this, [this] { QCoro::connect(updateSubscription(), this, [] {}); });
    connect(manage, &QAbstractButton::clicked, this, [this] {
        // Without a profiles page the button stays visible but a tap has no effect.
        if (!m_services.profilesPage)
            return;
        // A page of its own, whose back closes it.
        auto target = std::make_shared<QPointer<QWidget>>();
        auto *holder = new CommonScaffoldBackActionProvider([target] {
            if (*target) {
                if (auto *stack = material::PageStack::of(*target))
                    stack->pop();
            }
        });
        *target = holder;
        holder->setObjectName(u"manageSubscriptionPage"_s);
        holder->setChild(m_services.profilesPage());
        QCoro::connect(BaseNavigator::push(*m_services.container, this, holder), this, [](const QVariant &) {});
    });

    // The subtitle and the button follow the profiles and the service
    // profile's updating flag.
    const auto sync = [self, subtitle, update, spinner] {
        if (!self)
            return;
        StateContainer *container = self->m_services.container;
        const std::optional<Profile> profile = self->serviceProfile();
        // The clock service, when set, decides what "today" means in the subtitle, so the card can
        // be shown at a chosen time.
        const QDateTime now = self->m_services.clock ? self->m_services.clock->now() : QDateTime::currentDateTime();
        subtitle->setText(ToolsLogic::subscriptionSubtitle(profile, now));
        // Without a service profile there is no flag to read: the button stays enabled, and a tap
        // imports the subscription instead of refreshing it.
        const bool updating = profile && container->read(isUpdatingProvider(ProfileExtension::updatingKey(*profile)));
        const AppLocalizations shown = AppLocalizations::current();
        update->setEnabled(!updating);
        update->setText(updating ? shown.mvUpdating() : shown.mvUpdateSubscription());
        // While updating, the spinner takes the icon's place at the left edge, so the icon is
        // removed and then put back.
        update->setLeadingIcon(updating ? std::nullopt : std::optional(static_cast<material::Icon>(0xE627)));
        // The wider padding keeps the text clear of the spinner, which starts at x = 16 and is 18
        // px wide: it ends at 34, which leaves 10 px before 44. In a button 40 px high it sits at
        // y = (40 - 18) / 2 = 11.
        update->setHorizontalPadding(updating ? std::optional(44) : std::nullopt);
        spinner->move(16, (update->height() - spinner->height()) / 2);
        spinner->setVisible(updating);
    };
    // The flag of the service profile now in the list.
    auto watched = std::make_shared<StateSubscription>();
    const auto watchUpdating = [self, update, sync, watched] {
        if (!self)
            return;
        const std::optional<Profile> profile = self->serviceProfile();
        *watched = profile ? self->m_services.container->listen(
                       isUpdatingProvider(ProfileExtension::updatingKey(*profile)), update, [sync](bool) { sync(); })
                           : StateSubscription();
    };
    // Both are called by hand for the first display, because the listener below reports only later
    // changes.
    sync();
    watchUpdating();
    m_rowSubscriptions.push_back(m_services.container->listen(
        profilesProvider, outer,
        [sync, watchUpdating](const auto &) {
            watchUpdating();
            sync();
        },
        StateListen::onChange));
    return outer;
}

// Gives a copy of the first matching profile, so it stays usable after the list changes. Without a
// session no profile qualifies, and the card shows that nothing was imported.
std::optional<Profile> ToolsView::serviceProfile() const
{
    const std::shared_ptr<SidebarServices> session = m_services.session;
    return ToolsLogic::serviceProfile(*m_services.container->read(profilesProvider),
        [session](const Profile &candidate) { return session && session->isMelvoraProfile(candidate); });
}

QWidget *ToolsView::quickActions()
{
    auto *row = new QWidget;
    row->setObjectName(u"toolsQuickActions"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 4, 16, 4);
    layout->setSpacing(12);
    const auto card = [this](ToolsEntry entry, char32_t icon, bool badge, const QString &name) {
        auto *button = new QuickActionCard(icon, entryTitle(entry), badge);
        button->setObjectName(name);
        // The action is looked up at the moment of the click and not stored in the card, so the
        // card runs whatever the services hold then.
        connect(button, &QAbstractButton::clicked, this, [this, entry] {
            if (const auto action = m_services.actions.value(entry))
                action(this);
        });
        return button;
    };
    // The support card's badge is a constant, unlike the announcements dot, which follows unread
    // notices. Entries without an action get no card; as the cards share the width by equal
    // stretch, a single one fills the row.
    for (const auto &[entry, icon, badge, name] :
        { std::tuple(ToolsEntry::buyOrRenew, char32_t(0xE8CC), false, u"toolsBuyOrRenewCard"_s),
            std::tuple(ToolsEntry::contactSupport, char32_t(0xE0C9), true, u"toolsContactSupportCard"_s) }) {
        if (m_services.actions.value(entry))
            layout->addWidget(card(entry, icon, badge, name), 1);
    }
    return row;
}

// Returns a lasting holder whose row is replaced whenever the mode changes, so a new mode needs no
// rebuild of the whole list. The immediate first call of the listener puts in the first row;
// without it the holder would stay empty until a change.
QWidget *ToolsView::routingItem()
{
    auto *holder = new QWidget;
    holder->setObjectName(u"toolsRoutingEntry"_s);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    const QPointer<ToolsView> self(this);
    m_rowSubscriptions.push_back(m_services.container->listenSelected(
        patchClashConfigProvider, [](const PatchClashConfig &config) { return config.mode; }, holder,
        [self, layout](Mode mode) {
            if (!self)
                return;
            const AppLocalizations texts = AppLocalizations::current();
            // Direct mode stands out: icon and subtitle both take the warning colour. In the other
            // modes the subtitle uses a colour role and the icon its default.
            const bool direct = mode == Mode::direct;
            ListItem::Props props;
            props.leading = toolsIcon(0xE55D, direct ? std::optional(warningColor) : std::nullopt);
            props.title = ListItem::titleText(texts.mvAccelerationMode());
            auto *subtitle = new material::TextLabel(ToolsLogic::routingSummary(mode), material::TextStyle::bodyMedium);
            subtitle->setObjectName(u"toolsRoutingSubtitle"_s);
            subtitle->setWordWrap(true);
            if (direct) {
                QPalette palette = subtitle->palette();
                palette.setColor(QPalette::WindowText, warningColor);
                subtitle->setPalette(palette);
            } else {
                subtitle->setColorRole(&material::ColorScheme::onSurfaceVariant);
            }
            props.subtitle = subtitle;
            props.onTap = guardedSlot(self.data(), &ToolsView::openRouting);
            auto *item = new ListItem(props);
            item->setObjectName(u"toolsRoutingItem"_s);
            // The former row has to leave the layout before the new one is added, or both would be
            // shown one below the other.
            clearLayoutLater(layout);
            layout->addWidget(item);
        },
        StateListen::fireImmediately));
    return holder;
}

void ToolsView::openRouting()
{
    // A second tap while the sheet is still there must not stack another one over it.
    if (m_routingSheet)
        return;
    const AppLocalizations texts = AppLocalizations::current();
    const Mode opened = m_services.container->read(patchClashConfigProvider).mode;
    // The sheet offers rule and global only, so every mode but global counts as rule. Opened in
    // direct mode, `previous` becomes rule and the rule option carries the check mark, although
    // the stored mode remains direct until the user picks something.
    const Mode previous = opened == Mode::global ? Mode::global : Mode::rule;
    auto *sheet = new material::BottomSheet(window());
    sheet->setObjectName(u"toolsRoutingSheet"_s);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 16);
    column->setSpacing(8);
    const QPointer<ToolsView> self(this);
    const QPointer<material::BottomSheet> guard(sheet);
    // The helper captures by reference and is called only within this method. The tap handler
    // inside it runs after the method has returned, so it must copy what it uses; a reference
    // there would dangle.
    const auto option
        = [&](Mode mode, const QString &title, const QString &subtitle, bool checked, const QString &name) {
              ListItem::Props props;
              props.title = ListItem::titleText(title);
              props.subtitle = ListItem::subtitleText(subtitle);
              if (checked) {
                  auto *check = new material::IconView(static_cast<material::Icon>(0xE5CA), 24);
                  check->setColorRole(&material::ColorScheme::primary);
                  props.trailing = check;
              }
              props.onTap = [self, guard, mode, previous] {
                  // The sheet is dismissed before the mode is applied, because `chooseMode` may
                  // bring up the global-mode notice. Sheet and view are checked separately, as
                  // either can be gone without the other.
                  if (guard)
                      guard->dismiss();
                  if (self)
                      self->chooseMode(mode, previous);
              };
              auto *item = new ListItem(props);
              item->setObjectName(name);
              column->addWidget(item);
          };
    option(Mode::rule, texts.mvSmartRoutingRecommended(), texts.mvSmartRoutingDesc1() + texts.mvSmartRoutingDesc2(),
        opened != Mode::global, u"routingRuleOption"_s);
    option(Mode::global, texts.mvGlobalAcceleration(),
        texts.mvGlobalAccelDesc1() + texts.mvGlobalAccelDesc2() + texts.mvGlobalAccelDesc3(), opened == Mode::global,
        u"routingGlobalOption"_s);
    sheet->setContent(content);
    m_routingSheet = sheet;
    sheet->open(window());
}

// Applies the mode first and then shows the notice, which therefore appears with global already
// requested. The notice is given `previous` as well as the new mode. It is not limited to real
// changes: picking global while it is active runs both steps again, with global as the previous
// mode.
void ToolsView::chooseMode(Mode mode, Mode previous)
{
    if (m_services.changeMode)
        m_services.changeMode(mode);
    if (mode == Mode::global && m_services.globalModeNotice)
        QCoro::connect(m_services.globalModeNotice(this, previous, Mode::global), this, [] {});
}

QWidget *ToolsView::languageItem()
{
    const AppLocalizations texts = AppLocalizations::current();
    // Read once, without a listener of its own: a change of locale makes the constructor's
    // listener rebuild the list, and this row with it.
    const std::optional<QString> locale = m_services.container->read(appSettingProvider).locale;
    auto delegate = std::make_shared<OptionsDelegate>();
    delegate->title = texts.language();
    for (const QString &option : ToolsLogic::languageOptions())
        delegate->options.append(option);
    // The dialog works with plain values, so "follow the system" is an empty text there and an
    // unset locale in the settings. It is converted here on the way in and in `onChanged` on the
    // way back: unset becomes "", and choosing "" stores unset again, while "ja" passes through
    // unchanged.
    delegate->value = locale.value_or(QString());
    delegate->textBuilder = [](const QVariant &option) {
        const QString text = option.toString();
        return ToolsLogic::languageName(text.isEmpty() ? std::nullopt : std::optional(text));
    };
    StateContainer *container = m_services.container;
    // Captures the container and not the view or the row, since the update it makes causes a
    // rebuild that discards this very row. No choice at all means the dialog was left without
    // picking and must not be mistaken for the system default.
    delegate->onChanged = [container](const std::optional<QVariant> &choice) {
        if (!choice)
            return;
        const QString text = choice->toString();
        container->notifier(appSettingProvider).update([text](AppSettingProps props) {
            props.locale = text.isEmpty() ? std::nullopt : std::optional(text);
            return props;
        });
    };
    ListItem *item = toolsRow(toolsIcon(0xE894), texts.language(), ToolsLogic::languageName(locale), delegate,
        ListItemContext { m_presenter.get() });
    item->setObjectName(u"toolsLanguageItem"_s);
    return item;
}

QWidget *ToolsView::versionItem()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto *spinner = new material::CircularProgressIndicator;
    spinner->setFixedSize(18, 18);
    spinner->setVisible(m_checking);
    // `checkVersion` reaches the spinner through this member, so each rebuild has to point it at
    // the new row's spinner.
    m_versionSpinner = spinner;
    ListItem::Props props;
    props.leading = toolsIcon(0xE923);
    props.title = ListItem::titleText(texts.mvVersionLabel());
    props.subtitle = ListItem::subtitleText(texts.mvVersionTapToCheck(m_services.appVersion));
    props.trailing = spinner;
    props.onTap = guardedSlot(this, &ToolsView::checkVersion);
    auto *item = new ListItem(props);
    item->setObjectName(u"toolsVersionItem"_s);
    return item;
}

// The row is offered even without a session; `signOut` then returns without doing anything.
QWidget *ToolsView::signOutItem()
{
    const AppLocalizations texts = AppLocalizations::current();
    const QColor error = material::Theme::instance().color(&material::ColorScheme::error);
    ListItem::Props props;
    props.leading = toolsIcon(0xE9BA, error);
    auto *title = new material::TextLabel(texts.mvSignOut(), material::TextStyle::bodyLarge);
    title->setColorRole(&material::ColorScheme::error);
    props.title = title;
    props.onTap = guardedSlot(this, &ToolsView::signOut);
    auto *item = new ListItem(props);
    item->setObjectName(u"toolsSignOutItem"_s);
    return item;
}

// Lets one check run at a time. `m_checking` lives in the view and not in the row, so it also
// holds across a rebuild, and a tap on the new row cannot start a second check. Without an update
// service the check ends at once, and the finished signal is still sent.
QCoro::Task<> ToolsView::checkVersion()
{
    if (m_checking)
        co_return;
    m_checking = true;
    if (m_versionSpinner)
        m_versionSpinner->show();
    const QPointer<ToolsView> self(this);
    if (m_services.manualCheckUpdate) {
        auto checking = m_services.manualCheckUpdate();
        co_await std::move(checking);
    }
    if (!self)
        co_return;
    m_checking = false;
    // Looked up again and not kept from before the wait, because a rebuild in the meantime puts a
    // different spinner here.
    if (m_versionSpinner)
        m_versionSpinner->hide();
    emit versionCheckFinished();
}

// Imports the subscription when the list holds no service profile and refreshes that profile
// otherwise. The session is held by a local shared pointer, so it lasts to the end even if the
// view goes. Without a session nothing happens, and no finished signal is sent.
QCoro::Task<> ToolsView::updateSubscription()
{
    const std::shared_ptr<SidebarServices> session = m_services.session;
    if (!session)
        co_return;
    const QPointer<ToolsView> self(this);
    const std::optional<Profile> profile = serviceProfile();
    const AppLocalizations texts = AppLocalizations::current();
    if (!profile) {
        // True means the guide has taken over for a user without a plan, so there is nothing to
        // import and no further notice is due.
        if (session->melvoraGuideIfNoPlan(this)) {
            emit subscriptionUpdateFinished();
            co_return;
        }
        auto importing = session->importMelvoraSubscription();
        // What follows this wait uses only the local session and texts, so the outcome of an
        // import is announced even after the page has closed.
        const bool imported = co_await std::move(importing);
        session->showNotifier(imported ? texts.mvSubscriptionUpdated() : texts.mvUpdateFailedRetry());
    } else {
        auto refreshing = session->refreshMelvoraProfile(*profile, true);
        const bool refreshed = co_await std::move(refreshing);
        // A refresh that ends after the page closed shows nothing.
        if (!self)
            co_return;
        // A failed refresh first offers the guide, as a missing plan may be the cause; the retry
        // notice appears only if the guide does not step in. The guide needs the view as its
        // parent, which is why the check above must come first.
        if (refreshed)
            session->showNotifier(texts.mvSubscriptionUpdated());
        else if (!session->melvoraGuideIfNoPlan(this))
            session->showNotifier(texts.mvUpdateFailedRetry());
    }
    if (self)
        emit subscriptionUpdateFinished();
}

QCoro::Task<> ToolsView::signOut()
{
    const std::shared_ptr<SidebarServices> session = m_services.session;
    if (!session)
        co_return;
    const AppLocalizations texts = AppLocalizations::current();
    auto asking = session->confirm(texts.mvSignOut(), texts.mvSignOutConfirmShort(), texts.cancel(), texts.mvExit());
    const bool confirmed = co_await std::move(asking);
    if (!confirmed)
        co_return;
    // The view is not used after either wait, so no guard is needed: the local session carries the
    // sign-out through even if the page disappears during it.
    auto signingOut = session->signOutClearingProfiles();
    co_await std::move(signingOut);
}

// Moves to the dashboard and starts the tour there 700 ms later, so the tour's action runs after
// the page switch and not within the tap.
void ToolsView::replayTour()
{
    const auto start = m_services.actions.value(ToolsEntry::quickTour);
    if (!start)
        return;
    m_services.container->notifier(currentPageLabelProvider).toPage(PageLabel::dashboard);
    Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
    // The tour is given the window and not this view, and the window is checked when the timer
    // fires: if it was closed or hidden in those 700 ms, the tour does not start.
    const QPointer<QWidget> root(window());
    m_tourTimer = clock.singleShot(std::chrono::milliseconds(700), [root, start] {
        if (root && root->isVisible())
            start(root.data());
    });
}

// Builds the page afresh for the row that opens it. Entries follow the same rule as in the main
// list, so those without an action or page are missing here too. The rows use this view's
// presenter and services, so the page depends on the view staying alive.
QWidget *ToolsView::advancedSettingsPage()
{
    const AppLocalizations texts = AppLocalizations::current();
    QList<QWidget *> items {
        entryItem(ToolsEntry::application, 0xE8B8, texts.applicationDesc(), u"advancedEntry_application"_s),
        entryItem(ToolsEntry::basicConfig, 0xE429, texts.basicConfigDesc(), u"advancedEntry_basicConfig"_s),
        entryItem(
            ToolsEntry::backupAndRestore, 0xE1DB, texts.backupAndRestoreDesc(), u"advancedEntry_backupAndRestore"_s),
        entryItem(ToolsEntry::hotkeys, 0xE312, texts.hotkeyManagementDesc(), u"advancedEntry_hotkeys"_s),
    };
    items.append(
        entryItem(ToolsEntry::advancedConfig, 0xE8C0, texts.advancedConfigDesc(), u"advancedEntry_advancedConfig"_s));
    // The geo databases: a page of the navigation table without a
    // destination of its own, reached from here.
    items.append(entryItem(ToolsEntry::resources, 0xE609, texts.resourcesDesc(), u"advancedEntry_resources"_s));
    // The more-tools selection's pages; none in the navigation table today.
    const MoreToolsSelectorState more = m_services.container->read(moreToolsSelectorStateProvider);
    for (const NavigationItem &navigation : *more.navigationItems) {
        const QString label = Messages::lookupComputed(enumName(navigation.label));
        const std::optional<QString> description
            = navigation.description ? std::optional(Messages::lookupComputed(*navigation.description)) : std::nullopt;
        // Copied because the row calls it later, when the reference to the list's element may no
        // longer be valid.
        auto builder = navigation.builder;
        // The object name is made from the enumeration's name and not from the translated label,
        // so it stays the same in every language.
        items.append(pageItem(
            navigation.icon, label, description, [builder] { return builder(nullptr); },
            u"advancedEntry_"_s + enumName(navigation.label)));
    }
    items.removeAll(nullptr);
    const ScrollColumn list = scrollColumn(QMargins(0, 0, 0, 20));
    for (QWidget *item : items)
        list.column->addWidget(item);
    list.column->addStretch(1);
    auto *page = new BaseScaffold(texts.advancedTools(), list.scroll);
    page->setObjectName(u"advancedToolsView"_s);
    return page;
}
