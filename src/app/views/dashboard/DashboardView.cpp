/*
 * Builds the dashboard page and picks the widget for each card. The constructor stacks optional
 * banners, the card grid, the LAN sharing card and the connectivity tile in one scrolling column,
 * then subscribes to the dashboard state, which sets the column count from the content width. The
 * page and the cards that take the services share one constant set of them. The runtime objects
 * behind those services must outlive the page.
 */
#include "views/dashboard/DashboardView.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "common/Constant.h"
#include "controls/ListTile.h"
#include "l10n/AppLocalizations.h"
#include "navigation/PageStack.h"
#include "providers/ViewState.h"
#include "views/dashboard/ConnectButton.h"
#include "views/dashboard/CurrentRoute.h"
#include "views/dashboard/DashboardLogic.h"
#include "views/dashboard/DashboardPlaceholders.h"
#include "views/dashboard/DashboardUi.h"
#include "views/dashboard/InfoCards.h"
#include "views/dashboard/LanSharing.h"
#include "views/dashboard/OutboundMode.h"
#include "views/dashboard/QuickOptionCards.h"
#include "views/dashboard/TrafficCards.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/Grid.h"

using namespace Qt::StringLiterals;

QWidget *makeDashboardTile(const SharedDashboardServices &services, DashboardWidget card)
{
    // The container is dereferenced for every card, even those that don't use it, so it must be
    // set.
    StateContainer &container = *services->container;
    switch (card) {
    case DashboardWidget::networkSpeed:
        return new NetworkSpeed(container);
    case DashboardWidget::melvoraAccount:
        // The account card comes with the service session; nothing without it.
        return services->makeAccountCard ? services->makeAccountCard() : new QWidget;
    case DashboardWidget::connectButton:
        return new ConnectButton(services);
    case DashboardWidget::currentRoute:
        return new CurrentRoute(services);
    case DashboardWidget::outboundModeV2:
        return new OutboundModeV2(services);
    case DashboardWidget::outboundMode:
        return new OutboundMode(services);
    case DashboardWidget::trafficUsage:
        return new TrafficUsage(container);
    case DashboardWidget::networkDetection:
        return new NetworkDetectionCard(services);
    case DashboardWidget::tunButton:
        return new TUNButton(services);
    case DashboardWidget::vpnButton:
        return new VpnButton(services);
    case DashboardWidget::systemProxyButton:
        return new SystemProxyButton(services);
    case DashboardWidget::intranetIp:
        return new IntranetIP(container);
    case DashboardWidget::memoryInfo:
        return new MemoryInfo(services);
    }
    // Reached by a value that has no case above; the grid then gets an empty widget instead of a
    // null pointer.
    return new QWidget;
}

// The scaffold, scroll area and grid start without a parent; they get one as they are placed in
// the scroll area, the scaffold and finally this page, which then deletes them with itself. The
// grid's 8 columns are only a start value, replaced when the subscription fires at the end.
DashboardView::DashboardView(DashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::make_shared<const DashboardServices>(std::move(services)))
    , m_scaffold(new CommonScaffold)
    , m_scroll(new QScrollArea)
    , m_grid(new Grid(8, dashboardSpacing(), dashboardSpacing()))
{
    setObjectName(u"dashboardView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    m_scaffold->setTitle(texts.dashboard());
    m_scaffold->setLoading(false);

    auto *content = new QWidget;
    content->setObjectName(u"dashboardContent"_s);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 88);
    // The column adds no spacing of its own, so distances between parts come from the parts
    // themselves or from gap widgets like the one below the grid.
    column->setSpacing(0);
    // The service's banner and the new-version notice, when the session
    // provides them.
    if (m_services->makeRemoteBanner)
        column->addWidget(m_services->makeRemoteBanner());
    if (m_services->makeUpdateBanner)
        column->addWidget(m_services->makeUpdateBanner());
    if (m_services->makeNoPlanBanner)
        column->addWidget(m_services->makeNoPlanBanner());
    for (const DashboardWidget card : dashboardCards()) {
        // Recorded in the same loop that fills the grid, so cards() and the grid items keep the
        // same order.
        m_cards.append(card);
        const GridItem &item = gridItem(card);
        // The cell counts come from the card's grid item: the first is its width in columns, the
        // second its height in rows.
        auto *tile
            = new GridItemWidget(makeDashboardTile(m_services, card), item.crossAxisCellCount, item.mainAxisCellCount);
        tile->setObjectName(u"dashboardTile_"_s + enumName(card));
        m_grid->addItem(tile);
    }
    column->addWidget(m_grid);
    auto *lanGap = new QWidget;
    lanGap->setFixedHeight(static_cast<int>(dashboardSpacing()));
    column->addWidget(lanGap);
    column->addWidget(new ClassicLanSharing(m_services));

    auto *detection = new material::ListTile(texts.mvHomeServiceConnectivity());
    detection->setObjectName(u"serviceConnectivityTile"_s);
    detection->setLeadingIcon(material::Icons::fromCodePoint(0xF00D6));
    detection->setTrailingIcon(material::Icons::fromCodePoint(0xE15F));
    connect(detection, &QAbstractButton::clicked, this, [this, detection] {
        // The stack is looked up at the click, not here in the constructor, where the page has not
        // yet been placed in one. Without a stack or a detection page the click does nothing.
        material::PageStack *stack = material::PageStack::of(detection);
        if (stack && m_services->makeDetectionPage)
            QCoro::connect(stack->push(m_services->makeDetectionPage()), detection, [](const QVariant &) {});
    });
    column->addWidget(detection);
    column->addStretch(1);

    m_scroll->setWidget(content);
    // Lets the content take the width of the viewport, which goes with the horizontal scroll bar
    // being switched off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_scaffold->setBody(m_scroll);

    fillWith(this, m_scaffold);

    // Subscribed last, because the callback runs once immediately and touches the grid. A content
    // width of 700 gives 3 steps of 280 and so 12 columns. The spacing is worked out again on
    // every state change along with the columns.
    m_subscription = m_services->container->listen(
        dashboardStateProvider, this,
        [this](const DashboardState &state) {
            m_grid->setCrossAxisCount(dashboardColumns(state.contentWidth));
            m_grid->setMainAxisSpacing(dashboardSpacing());
            m_grid->setCrossAxisSpacing(dashboardSpacing());
        },
        StateListen::fireImmediately);
}

DashboardView::~DashboardView() = default;

QWidget *makeDashboardPage(const DashboardDeps &deps, QWidget *parent)
{
    // The services copy the pointers and hooks out of deps, so deps itself may be a temporary.
    return new DashboardView(dashboardServices(deps), parent);
}
