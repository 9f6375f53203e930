/*
 * Lays out the window's side bar beside the page area and keeps both in step with the app's state.
 * Clicks mostly write to providers in the container; the listeners set up in the constructor then
 * call applyNavigation, applyOverlay and refreshLinks, which update rows, overlay page and links.
 * An overlay shares the page area's grid cell with the child, so it covers the pages. Layout work
 * is put off: resizes and layout requests reach the event filter, which asks for a later fitList
 * or side-width update. Signing out and updating the subscription are coroutines that may outlive
 * the widget.
 */
#include "views/shell/AppSidebarContainer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/IconButton.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/SidebarServices.h"
#include "manager/ui/WindowHeader.h"
#include "navigation/PageStack.h"
#include "providers/RuntimeState.h"
#include "providers/ViewState.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraSubscriptionUpdate.h"
#include "views/shell/Navigation.h"
#include "views/shell/SidebarItems.h"
#include "widgets/NextTurnOnce.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int headerTop = 22 + 10;
    constexpr int headerBottom = 12;
    /// How far a fade reaches into the list from either end.
    constexpr int fadeDepth = 40;

    /// A plain surface in one colour role of the theme.
    class SidebarSurface final : public QWidget
    {
    public:
        SidebarSurface(material::ColorRole role, QWidget *parent = nullptr)
            : QWidget(parent)
            , m_role(role)
        {
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), material::Theme::instance().color(m_role));
        }

    private:
        material::ColorRole m_role;
    };

    /// A fade over one end of the side bar's list while more of it lies
    /// beyond that end: the list scrolls without a bar, and the fade shows that
    /// it goes on instead of cutting an item off at the divider.
    class SidebarScrollFade final : public QWidget
    {
    public:
        // The fade is a child of the scroll area, not of the scrolled list, so it stays at its
        // edge while the list moves. No layout places it; sync sets its geometry.
        SidebarScrollFade(QScrollArea *area, Qt::Edge edge)
            : QWidget(area)
            , m_area(area)
            , m_edge(edge)
        {
            // Items under the fade still get their clicks and hover.
            setAttribute(Qt::WA_TransparentForMouseEvents);
            setObjectName(edge == Qt::BottomEdge ? u"sideBarFadeBottom"_s : u"sideBarFadeTop"_s);
            QScrollBar *bar = area->verticalScrollBar();
            connect(bar, &QScrollBar::rangeChanged, this, [this] { sync(); });
            connect(bar, &QScrollBar::valueChanged, this, [this] { sync(); });
            area->installEventFilter(this);
            sync();
        }

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == m_area && event->type() == QEvent::Resize)
                sync();
            return QWidget::eventFilter(watched, event);
        }

        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            const QColor surface = material::Theme::instance().color(&material::ColorScheme::surfaceContainer);
            // The same colour without opacity, so the gradient changes only how much of the list
            // shows through and ends in the side bar's own colour.
            QColor clear = surface;
            clear.setAlpha(0);
            QLinearGradient gradient(0, 0, 0, height());
            gradient.setColorAt(0, m_edge == Qt::BottomEdge ? clear : surface);
            gradient.setColorAt(1, m_edge == Qt::BottomEdge ? surface : clear);
            painter.fillRect(rect(), gradient);
        }

    private:
        void sync()
        {
            // In an area 500 high the bottom fade starts at 460 and the top one at 0. A list that
            // fits has a range of 0 to 0, so neither is shown.
            const QScrollBar *bar = m_area->verticalScrollBar();
            const bool more = m_edge == Qt::BottomEdge ? bar->value() < bar->maximum() : bar->value() > 0;
            const int top = m_edge == Qt::BottomEdge ? m_area->height() - fadeDepth : 0;
            setGeometry(0, top, m_area->width(), fadeDepth);
            setVisible(more);
            raise();
        }

        QScrollArea *m_area;
        Qt::Edge m_edge;
    };

    QFrame *sidebarDivider(QWidget *parent)
    {
        // The holder gives the line its 12 pixel inset at both ends; adding the line to its layout
        // makes the holder the line's parent, so the caller handles one widget.
        auto *line = new SidebarSurface(&material::ColorScheme::outlineVariant, parent);
        line->setFixedHeight(1);
        auto *holder = new QFrame(parent);
        auto *layout = new QHBoxLayout(holder);
        layout->setContentsMargins(12, 0, 12, 0);
        layout->addWidget(line);
        return holder;
    }
}

AppSidebarContainer::AppSidebarContainer(
    StateContainer &container, std::shared_ptr<SidebarServices> services, QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_services(std::move(services))
    , m_child(child)
    , m_sideWidthLater(new NextTurnOnce(
          [this] {
              // The side bar's width is what the page area leaves of the view: a view 1000 wide
              // with a page area of 900 stores 100. The lower bound covers a turn in which the
              // view size is still an older, smaller one.
              const double viewWidth = m_container.read(viewSizeProvider).width();
              m_container.notifier(sideWidthProvider).setValue(std::max(0.0, viewWidth - m_pageArea->width()));
          },
          this))
    , m_fitLater(new NextTurnOnce([this] { fitList(); }, this))
{
    setObjectName(u"appSidebarContainer"_s);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildSideBar();
    layout->addWidget(m_sideBar);

    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(u"pageArea"_s);
    auto *area = new QGridLayout(m_pageArea);
    area->setContentsMargins(0, 0, 0, 0);
    if (m_child)
        area->addWidget(m_child, 0, 0);
    layout->addWidget(m_pageArea, 1);
    m_pageArea->installEventFilter(this);

    // These listens call back at once, inside the constructor, so the side bar, its links and the
    // page area must exist by now.
    m_subscriptions.push_back(m_container.listen(
        navigationStateProvider, this, [this](const NavigationState &state) { applyNavigation(state); },
        StateListen::fireImmediately));
    m_subscriptions.push_back(m_container.listen(
        contentOverlayProvider, this, [this](ContentOverlay overlay) { applyOverlay(overlay); },
        StateListen::fireImmediately));
    m_subscriptions.push_back(
        m_container.listen(melvoraUpdateVersionProvider, this, [this](const auto &) { refreshLinks(); }));
    m_subscriptions.push_back(m_container.listen(melvoraNoticeUnreadProvider, this, [this](bool) { refreshLinks(); }));
    refreshLinks();
}

AppSidebarContainer::~AppSidebarContainer() = default;

void AppSidebarContainer::setOverlayFactory(OverlayFactory factory)
{
    m_overlayFactory = std::move(factory);
}

void AppSidebarContainer::buildSideBar()
{
    const AppLocalizations texts = AppLocalizations::current();
    m_sideBar = new SidebarSurface(&material::ColorScheme::surfaceContainer, this);
    m_sideBar->setObjectName(u"sideBar"_s);
    m_sideBar->setFixedWidth(columnWidth);
    auto *column = new QVBoxLayout(m_sideBar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The mark and the brand's name, at every window height: a short window
    // scrolls the list below them instead.
    auto *header = new QWidget(m_sideBar);
    header->setObjectName(u"sideBarHeader"_s);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, headerTop, 0, headerBottom);
    headerLayout->setSpacing(0);
    // The same tile and artwork as the window header's and the sign-in page's mark.
    auto *icon = new AppIcon(header);
    icon->setObjectName(u"appIconTile"_s);
    headerLayout->addWidget(icon, 0, Qt::AlignHCenter);
    headerLayout->addSpacing(8);
    auto *brand = new material::TextLabel(u"Melvora"_s, material::TextStyle::titleSmall, header);
    brand->setObjectName(u"brandLabel"_s);
    QFont brandFont = brand->font();
    brandFont.setWeight(QFont::ExtraBold);
    brand->setFont(brandFont);
    headerLayout->addWidget(brand, 0, Qt::AlignHCenter);
    auto *brandCn = new material::TextLabel(u"美沃"_s, material::TextStyle::labelSmall, header);
    brandCn->setObjectName(u"brandCnLabel"_s);
    brandCn->setColorRole(&material::ColorScheme::primary);
    QFont cnFont = brandCn->font();
    cnFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    brandCn->setFont(cnFont);
    headerLayout->addWidget(brandCn, 0, Qt::AlignHCenter);
    column->addWidget(header);

    auto *scroll = new QScrollArea(m_sideBar);
    m_scroll = scroll;
    scroll->setObjectName(u"sideBarScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The list scrolls without a visible bar.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list lies on the side bar's own surface.
    QPalette transparent = scroll->palette();
    transparent.setColor(QPalette::Window, Qt::transparent);
    transparent.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(transparent);
    scroll->viewport()->setPalette(transparent);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    m_list = list;
    list->setAutoFillBackground(false);
    // The scroll area sizes the list by its height at its hinted width: the
    // column's, or long labels would count as one line each.
    list->setMaximumWidth(columnWidth);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // Stays empty until applyNavigation adds the page rows; as a nested layout above the divider
    // it keeps them ahead of the fixed links below.
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(0);
    listLayout->addLayout(m_rowsLayout);
    listLayout->addSpacing(8);
    listLayout->addWidget(sidebarDivider(list));
    listLayout->addSpacing(8);

    m_updateSubscriptionLink = new SidebarLink(0xF05C9, texts.mvUpdateSubscription(), list);
    m_updateSubscriptionLink->setObjectName(u"updateSubscriptionLink"_s);
    // The click handler returns while the coroutine still waits; linkTaskFinished follows when it
    // ends, provided this widget is still there.
    connect(m_updateSubscriptionLink, &QAbstractButton::clicked, this,
        [this] { QCoro::connect(updateSubscription(), this, [this] { emit linkTaskFinished(); }); });
    m_referralLink = new SidebarLink(0xEF2D, texts.mvReferralRewards(), list);
    m_referralLink->setObjectName(u"referralLink"_s);
    connect(m_referralLink, &QAbstractButton::clicked, this, [this] { openOverlay(ContentOverlay::invite); });
    m_announcementsLink = new SidebarLink(0xEF27, texts.mvAnnouncements(), list);
    m_announcementsLink->setObjectName(u"announcementsLink"_s);
    connect(m_announcementsLink, &QAbstractButton::clicked, this, [this] { openOverlay(ContentOverlay::notice); });
    m_updateLink = new SidebarLink(0xF020B, texts.mvCheckForUpdate(), list);
    m_updateLink->setObjectName(u"updateCheckLink"_s);
    connect(m_updateLink, &QAbstractButton::clicked, this, [this] { m_services->manualCheckUpdate(); });
    for (SidebarLink *link : { m_updateSubscriptionLink, m_referralLink, m_announcementsLink, m_updateLink }) {
        listLayout->addWidget(link);
        link->installEventFilter(this);
    }
    listLayout->addSpacing(12);
    // Takes the spare height when the list is shorter than the scroll area, so the items stay
    // together at the top.
    listLayout->addStretch();
    scroll->setWidget(list);
    new SidebarScrollFade(scroll, Qt::TopEdge);
    new SidebarScrollFade(scroll, Qt::BottomEdge);
    column->addWidget(scroll, 1);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { m_fitLater->request(); });
    m_sideBar->installEventFilter(this);
    // New rows show a turn after they are added: fit again once they count.
    m_list->installEventFilter(this);

    QFrame *footerDivider = sidebarDivider(m_sideBar);
    footerDivider->setObjectName(u"sideBarFooterDivider"_s);
    column->addWidget(footerDivider);
    column->addSpacing(4);
    // The sign-out link sits below the scroll area, so it stays in view however long the list is.
    // fitList therefore counts its saving apart from the list's.
    m_logOutLink = new SidebarLink(0xE3B3, texts.mvLogOut(), m_sideBar);
    m_logOutLink->setObjectName(u"logOutLink"_s);
    m_logOutLink->setDestructive(true);
    // A declined confirmation also ends the task, so linkTaskFinished comes after a cancelled
    // sign-out too.
    connect(m_logOutLink, &QAbstractButton::clicked, this,
        [this] { QCoro::connect(signOut(), this, [this] { emit linkTaskFinished(); }); });
    column->addWidget(m_logOutLink);
    column->addSpacing(10);
}

void AppSidebarContainer::applyNavigation(const NavigationState &state)
{
    const bool mobile = state.viewMode == ViewMode::mobile;
    m_sideBar->setVisible(!mobile);
    // The overlay is hidden, not closed, in the mobile view, so it shows again with its state when
    // the side bar returns.
    if (m_overlay)
        m_overlay->setVisible(!mobile);
    followNavigationItems(state, m_shownItems, m_rows, [this](const NavigationItem &item) {
        const PageLabel label = item.label;
        auto *row = new SidebarNavRow(item.icon, melvoraNavLabel(label, true), m_rowsLayout->parentWidget());
        // The guided tour points at rows by these names.
        row->setObjectName(enumName(label) + u"NavRow"_s);
        row->setEmphasis(label == PageLabel::support);
        // fitList sets density only when its decision changes, so a row added in between must
        // start with the current one.
        row->setDense(m_itemsDense);
        connect(row, &QAbstractButton::clicked, this, [this, label] { goToPage(label); });
        row->installEventFilter(this);
        m_rowsLayout->addWidget(row);
        return row;
    });
}

void AppSidebarContainer::applyOverlay(ContentOverlay overlay)
{
    // Building again for the same kind would lose what the open overlay holds. The links are
    // refreshed either way.
    if (overlay != m_overlayKind) {
        m_overlayKind = overlay;
        // The close callback may run from within the overlay, so deletion waits until control is
        // back in the event loop.
        if (m_overlay)
            m_overlay->deleteLater();
        m_overlay = nullptr;
        if (overlay != ContentOverlay::none) {
            // The callback holds a guarded pointer to the container and nothing of this widget, so
            // it does nothing once the container is gone.
            auto close = [container = QPointer<StateContainer>(&m_container)] {
                if (container)
                    container->notifier(contentOverlayProvider).close();
            };
            m_overlay = m_overlayFactory ? m_overlayFactory(overlay, close, m_pageArea) : nullptr;
            if (m_overlay) {
                m_overlay->setObjectName(u"overlayPage"_s);
                static_cast<QGridLayout *>(m_pageArea->layout())->addWidget(m_overlay, 0, 0);
                m_overlay->raise();
                // isVisibleTo tells whether the side bar would show with this container, so the
                // answer is right before the window itself is visible. A mobile view starts the
                // overlay hidden.
                m_overlay->setVisible(m_sideBar->isVisibleTo(this));
            }
        }
    }
    refreshLinks();
}

// Reads the values from the container instead of taking them from a listener, so a change of one
// of them, or of the language, can use the same call.
void AppSidebarContainer::refreshLinks()
{
    const AppLocalizations texts = AppLocalizations::current();
    const ContentOverlay overlay = m_container.read(contentOverlayProvider);
    m_referralLink->setSelected(overlay == ContentOverlay::invite);
    m_announcementsLink->setSelected(overlay == ContentOverlay::notice);
    m_announcementsLink->setShowBadge(m_container.read(melvoraNoticeUnreadProvider));
    const std::optional<QString> tag = m_container.read(melvoraUpdateVersionProvider);
    m_updateLink->setLabel(tag ? texts.mvNewVersionAvailable(*tag) : texts.mvCheckForUpdate());
    m_updateLink->setSubtitle(texts.mvCurrentVersionWith(m_services->appVersion()));
    m_updateLink->setHighlight(tag.has_value());
}

void AppSidebarContainer::openOverlay(ContentOverlay overlay)
{
    m_container.notifier(contentOverlayProvider).open(overlay);
}

void AppSidebarContainer::goToPage(PageLabel label)
{
    // Worked out first, since closing the overlay and changing the page below overwrite what it
    // reads. It is true only when support was already the current page with no overlay over it,
    // and then the tap raises the reload tick as well.
    const bool reselectSupport = label == PageLabel::support
        && m_container.read(currentPageLabelProvider) == PageLabel::support
        && m_container.read(contentOverlayProvider) == ContentOverlay::none;
    m_container.notifier(contentOverlayProvider).close();
    if (m_child) {
        // What was pushed on the page's own stack is popped before the switch. A page not found,
        // or one without a stack, is simply switched to.
        if (auto *page = m_child->findChild<QWidget *>(Navigation::pageObjectName(label))) {
            if (material::PageStack *navigator = material::PageStack::of(page))
                navigator->popToFirst();
        }
    }
    m_container.notifier(currentPageLabelProvider).toPage(label);
    if (reselectSupport)
        m_container.notifier(melvoraCsReloadTickProvider).raise();
}

QCoro::Task<> AppSidebarContainer::updateSubscription()
{
    // Local copies carry the coroutine over the wait: the shared pointer keeps the services alive,
    // and the guarded pointer turns null if the side bar is destroyed meanwhile. No member is used
    // after the wait.
    const std::shared_ptr<SidebarServices> services = m_services;
    const QPointer<AppSidebarContainer> self(this);
    auto updating = updateMelvoraSubscription(services, melvoraServiceProfile(*services, m_container));
    const bool ok = co_await std::move(updating);
    tellMelvoraSubscriptionUpdate(*services, ok, self.data());
}

QCoro::Task<> AppSidebarContainer::signOut()
{
    const std::shared_ptr<SidebarServices> services = m_services;
    const QPointer<AppSidebarContainer> self(this);
    const AppLocalizations texts = AppLocalizations::current();
    auto asking = services->confirm(texts.mvSignOut(), texts.mvSignOutConfirmShort(), texts.mvCancel(), texts.mvExit());
    const bool confirmed = co_await std::move(asking);
    // The side bar may be gone once the dialog is answered, and the next step uses a member.
    if (!confirmed || !self)
        co_return;
    m_container.notifier(contentOverlayProvider).close();
    services->destroyCsAlive();
    // The token ties this start to endSessionTransition below, which is reached whether the
    // clearing returns a result or an error. From here on only local values are used, so the rest
    // does not need the side bar to survive the wait.
    const int token = services->beginSessionTransition();
    auto clearing = services->clearMelvoraProfiles();
    const tl::expected<bool, QString> outcome = co_await std::move(clearing);
    // Signed out whatever the clearing did.
    services->logout();
    // Success needs both a result and true in it: a false result ends the transition as not
    // cleared but is not logged, while an error is logged with its text.
    services->endSessionTransition(token, outcome.has_value() && *outcome);
    if (!outcome)
        services->log(u"sign out: clearing the service's profiles failed: "_s + outcome.error(), LogLevel::warning);
}

bool AppSidebarContainer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pageArea && event->type() == QEvent::Resize)
        m_sideWidthLater->request();
    if ((watched == m_sideBar && event->type() == QEvent::Resize)
        || (watched == m_list && event->type() == QEvent::LayoutRequest))
        m_fitLater->request();
    // The casts hold because the filter is installed on widgets only and FocusIn events are
    // QFocusEvents. The event is passed on, not consumed.
    if (event->type() == QEvent::FocusIn)
        revealFocused(static_cast<QWidget *>(watched), static_cast<QFocusEvent *>(event)->reason());
    return QWidget::eventFilter(watched, event);
}

void AppSidebarContainer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // Every label follows a newly loaded language.
    const AppLocalizations texts = AppLocalizations::current();
    // Rows get their labels when they are built, so the record of shown items is cleared before
    // the same state is applied again.
    m_shownItems = {};
    applyNavigation(m_container.read(navigationStateProvider));
    m_updateSubscriptionLink->setLabel(texts.mvUpdateSubscription());
    m_referralLink->setLabel(texts.mvReferralRewards());
    m_announcementsLink->setLabel(texts.mvAnnouncements());
    m_logOutLink->setLabel(texts.mvLogOut());
    refreshLinks();
}

void AppSidebarContainer::fitList()
{
    // Without a visible side bar or a height for the list there is nothing to measure against; the
    // density stays as it is.
    if (!m_sideBar->isVisible() || m_scroll->height() <= 0)
        return;
    const QList<SidebarItem *> items = m_sideBar->findChildren<SidebarItem *>();
    // Rows just added show a turn later: fit once they count.
    if (std::any_of(items.begin(), items.end(), [](const SidebarItem *item) {
            // Hidden without an explicit call means not shown yet. An item hidden on purpose does
            // not match, or the fit would be put off turn after turn.
            return item->isHidden() && !item->testAttribute(Qt::WA_WState_ExplicitShowHide);
        })) {
        m_fitLater->request();
        return;
    }
    const auto inList = std::count_if(
        items.begin(), items.end(), [this](const SidebarItem *item) { return m_list->isAncestorOf(item); });
    const int listWidth = m_scroll->viewport()->width() > 0 ? m_scroll->viewport()->width() : columnWidth;
    // The saving is added back below while items are dense, so need and room describe the regular
    // size in both states and the choice does not flip back and forth. Suppose 8 pixels saved per
    // item and 9 items, a saving of 72: for a need of 500 and a room of 440, 500 > 440 and 428 <=
    // 448, so items turn dense; with a room of 410, 428 <= 418 fails and the list scrolls at the
    // regular size.
    const int saving = static_cast<int>(inList) * SidebarItem::denseSaving;
    // The list's height with regular items, as the scroll area sizes it: by
    // its height for the width, or its minimum.
    const int need
        = std::max(m_list->layout()->totalHeightForWidth(listWidth), m_list->layout()->totalMinimumSize().height())
        + (m_itemsDense ? saving : 0);
    // The scroll area's height with a regular sign-out link below it; a dense
    // one leaves it one saving more.
    const int room = m_scroll->height() - (m_itemsDense ? SidebarItem::denseSaving : 0);
    // Dense items only where they make the whole list fit; past that the list
    // scrolls at the regular size.
    const bool dense = need > room && need - saving <= room + SidebarItem::denseSaving;
    // Stops the cycle: changing the density alters the layout, which can ask for another fit, and
    // that one ends here.
    if (dense == m_itemsDense)
        return;
    m_itemsDense = dense;
    for (SidebarItem *item : items)
        item->setDense(dense);
    // The sign-out link's new height moves the divider: at once, so no frame
    // shows the list at the old height.
    m_sideBar->layout()->activate();
    // The scroll area sizes the list again on a layout request of its own.
    m_list->layout()->invalidate();
    QCoreApplication::postEvent(m_scroll, new QEvent(QEvent::LayoutRequest));
}

// Scrolls the list just far enough to show an item that gained focus by keyboard. The sign-out
// link is outside the list and needs no scrolling, so it is passed over.
void AppSidebarContainer::revealFocused(QWidget *item, Qt::FocusReason reason)
{
    // Only keyboard focus: a click that focused a half-shown item must not
    // move it from under the pointer before the button is released.
    const bool byKeyboard
        = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    // Clear of the fades, so the item is not half hidden under one.
    if (byKeyboard && m_list->isAncestorOf(item))
        m_scroll->ensureWidgetVisible(item, 0, fadeDepth);
}
