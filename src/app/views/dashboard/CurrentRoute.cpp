/*
 * Derives which proxy route is in use from several providers and shows it as a card on the
 * dashboard. The derived provider folds the current group, profile list, mode and resolved proxy
 * name into one CurrentRouteState. CurrentRoute listens to that state and updates its title and
 * banner in showState, so the widgets never query the individual providers themselves. In global
 * mode the card also holds a GlobalModeBanner, whose button asks the dashboard services to go back
 * to rule mode.
 */
#include "views/dashboard/CurrentRoute.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "controls/Button.h"
#include "controls/IconView.h"
#include "controls/TextLabel.h"
#include "l10n/AppLocalizations.h"
#include "models/FieldTable.h"
#include "providers/ProxySelectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StoredLists.h"
#include "providers/ViewState.h"
#include "views/dashboard/DashboardLogic.h"
#include "views/dashboard/DashboardPlaceholders.h"
#include "views/dashboard/DashboardUi.h"
#include "widgets/CommonCard.h"
#include "widgets/EmojiText.h"
#include "widgets/FillWith.h"

using namespace Qt::StringLiterals;

namespace
{
    // Pairs member pointers with their names for the macro below; a member missing from this table
    // is unknown to whatever that macro generates.
    constexpr auto currentRouteStateFields = std::tuple(field(&CurrentRouteState::selectedName, "selectedName"),
        field(&CurrentRouteState::hasProfile, "hasProfile"), field(&CurrentRouteState::mode, "mode"),
        field(&CurrentRouteState::globalName, "globalName"));
}

MELVORA_RECORD_TEXT_AND_HASH(CurrentRouteState, currentRouteStateFields)

const DerivedProvider<CurrentRouteState> currentRouteStateProvider { u"currentRouteStateProvider"_s,
    [](StateRef &ref) {
        CurrentRouteState state;
        const std::optional<QString> group
            = ref.watch(proxiesTabStateProvider, [](const ProxiesTabState &tab) { return tab.currentGroupName; });
        // Without a current group nothing is looked up, and selectedName stays empty; a group with
        // no selection gives the same empty name.
        if (group)
            state.selectedName = ref.watch(selectedProxyNameProvider(*group)).value_or(QString());
        state.hasProfile
            = ref.watch(profilesProvider, [](const SharedList<Profile> &profiles) { return !profiles->isEmpty(); });
        state.mode = ref.watch(patchClashConfigProvider, [](const PatchClashConfig &config) { return config.mode; });
        // Resolved in three steps, each tried only while the name is still empty: the proxy behind
        // GLOBAL, the one behind the current group, then the plain selection. If GLOBAL gives
        // nothing and the group resolves to "Node A", globalName is "Node A". In other modes
        // globalName stays empty and these providers are not watched.
        if (state.mode == Mode::global) {
            state.globalName = ref.watch(realSelectedProxyStateProvider(u"GLOBAL"_s)).proxyName;
            if (state.globalName.isEmpty() && group)
                state.globalName = ref.watch(realSelectedProxyStateProvider(*group)).proxyName;
            if (state.globalName.isEmpty())
                state.globalName = state.selectedName;
        }
        return state;
    } };

GlobalModeBanner::GlobalModeBanner(int rate, std::function<void()> onSwitch, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"globalModeBanner"_s);
    const AppLocalizations texts = AppLocalizations::current();
    // A rate of 1 or less leaves the banner text alone; a rate of 3 appends the rate text on a
    // second line.
    QString text = texts.mvGlobalBanner();
    if (rate > 1)
        text += u'\n' + texts.mvGlobalBannerRate(rate);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 8, 10);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto *icon = new material::IconView(material::Icons::fromCodePoint(0xF02A0), 20);
    icon->setColor(QColor::fromRgba(DashboardColors::globalAmber));
    // The stretch under the icon keeps it level with the first line when the text beside it wraps.
    auto *iconBox = new QVBoxLayout;
    iconBox->setContentsMargins(0, 1, 0, 0);
    iconBox->addWidget(icon);
    iconBox->addStretch(1);
    row->addLayout(iconBox);
    m_text = plainLabel(text, material::TextStyle::bodySmall);
    m_text->setWordWrap(true);
    row->addWidget(m_text, 1);
    column->addLayout(row);
    column->addSpacing(8);
    m_switch = new material::Button(texts.mvGlobalBannerSwitch(), material::ButtonVariant::tonal);
    m_switch->setDensity(-2);
    m_switch->setObjectName(u"globalBannerSwitchButton"_s);
    column->addWidget(m_switch, 0, Qt::AlignRight);
    // The callback is moved into the connection, which lives as long as the banner and its button;
    // an empty callback makes the click do nothing.
    connect(m_switch, &QPushButton::clicked, this, [onSwitch = std::move(onSwitch)] {
        if (onSwitch)
            onSwitch();
    });
}

QString GlobalModeBanner::text() const
{
    return m_text->text();
}

void GlobalModeBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 1 px pen is centred on its path, so the half-pixel inset keeps the whole border inside the
    // widget: at width 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(material::withOpacity(DashboardColors::globalAmber, 0.55), 1));
    painter.setBrush(material::withOpacity(DashboardColors::globalAmber, 0.14));
    painter.drawRoundedRect(box, 10, 10);
}

// Both `services` and its container must be non-null, as they are dereferenced here unchecked.
CurrentRoute::CurrentRoute(SharedDashboardServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_container(*services->container)
{
    setObjectName(u"currentRoute"_s);
    auto *body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(14, 14, 14, 14);
    m_column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    auto *icon = new material::IconView(material::Icons::fromCodePoint(0xF062C), 24);
    icon->setColorRole(&material::ColorScheme::primary);
    row->addWidget(icon);
    row->addSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *label = plainLabel(AppLocalizations::current().mvCurrentRoute(), material::TextStyle::bodySmall);
    label->setColorRole(&material::ColorScheme::onSurfaceVariant);
    texts->addWidget(label);
    texts->addSpacing(2);
    m_titleSlot = new QVBoxLayout;
    m_titleSlot->setContentsMargins(0, 0, 0, 0);
    texts->addLayout(m_titleSlot);
    row->addLayout(texts, 1);
    auto *chevron = new material::IconView(material::Icons::fromCodePoint(0xE15F), 24);
    chevron->setColorRole(&material::ColorScheme::onSurfaceVariant);
    row->addWidget(chevron);
    m_column->addLayout(row);
    // The 12 px gap above the banner belongs to this holder, so hiding the holder removes the gap
    // as well.
    m_bannerHolder = new QWidget;
    auto *bannerLayout = new QVBoxLayout(m_bannerHolder);
    bannerLayout->setContentsMargins(0, 12, 0, 0);
    m_bannerHolder->hide();
    m_column->addWidget(m_bannerHolder);

    CommonCardOptions options;
    options.type = CommonCardType::plain;
    options.onPressed = [this] { m_container.notifier(currentPageLabelProvider).toPage(PageLabel::proxies); };
    auto *card = new CommonCard(body, options);
    // Under the route-load notice of the service's profile, when there is one.
    QWidget *gate = m_services->wrapCurrentRoute ? m_services->wrapCurrentRoute(card) : card;
    fillWith(this, gate);

    // Subscribed last because the immediate first call runs showState, which needs the title slot
    // and banner holder to exist.
    m_subscription = m_container.listen(
        currentRouteStateProvider, this, [this](const CurrentRouteState &state) { showState(state); },
        StateListen::fireImmediately);
}

QString CurrentRoute::title() const
{
    return m_titleText;
}

void CurrentRoute::showState(const CurrentRouteState &state)
{
    const AppLocalizations texts = AppLocalizations::current();
    // In global mode the group's own choice may be another group; name the
    // node the traffic actually takes.
    QString title = state.mode == Mode::global && !state.globalName.isEmpty() ? state.globalName : state.selectedName;
    // With no name to show, the title says whether a route is being picked automatically or,
    // lacking any profile, none is selected.
    if (title.isEmpty())
        title = state.hasProfile ? texts.mvAutoSelecting() : texts.mvNoRouteSelected();
    // The title widget is rebuilt only when its text changes; the null check covers the first
    // call. Deleting the old widget also takes it out of the slot's layout.
    if (title != m_titleText || !m_title) {
        m_titleText = title;
        delete m_title;
        // Node names may carry flags; EmojiText draws them and never reads markup.
        m_title = new EmojiText(title, dashboardFont(material::TextStyle::titleSmall), 1);
        m_title->setObjectName(u"currentRouteTitle"_s);
        m_titleSlot->addWidget(m_title);
    }
    // The banner may be the one whose button changed the mode just now.
    if (m_banner) {
        // Hiding a focused button hands the focus on as if by Tab, which lights
        // the next card's keyboard focus ring; the click gave no such focus.
        if (QWidget *focused = QApplication::focusWidget(); focused && m_banner->isAncestorOf(focused))
            focused->clearFocus();
        m_banner->hide();
        // Deletion is deferred because this can run inside the banner button's own click handler,
        // where an immediate delete would destroy the button and the running callback. Hiding it
        // first keeps the old banner out of the layout until then.
        m_banner->deleteLater();
        m_banner = nullptr;
    }
    // Built anew on each state in global mode, so the rate always matches the current globalName.
    if (state.mode == Mode::global) {
        m_banner = new GlobalModeBanner(melvoraRouteRate(state.globalName), [this] {
            if (m_services->changeMode)
                m_services->changeMode(Mode::rule);
        });
        m_bannerHolder->layout()->addWidget(m_banner);
    }
    m_bannerHolder->setVisible(m_banner != nullptr);
}
