/*
 * Implements a dashboard card with a switch and an options sheet, plus three variants for TUN,
 * system proxy and VPN. Each variant only fills in a `Spec`: what to watch, how to change it and
 * which rows the sheet shows. A tap on the switch calls `change`, and the new value comes back
 * through `watch`, which sets `m_value` and the switch. A tap on the card opens the sheet, whose
 * rows are built at that moment.
 */
#include "views/dashboard/QuickOptionCards.h"

#include <QHBoxLayout>

#include "common/Constant.h"
#include "controls/Switch.h"
#include "l10n/AppLocalizations.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "views/config/NetworkListView.h"
#include "views/dashboard/DashboardUi.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/CommonCard.h"
#include "widgets/ListItem.h"
#include "widgets/TooltipText.h"

using namespace Qt::StringLiterals;

namespace
{
    NetworkRowServices networkRows(const DashboardServices &services)
    {
        // Filled by position, so the order must follow the fields of `NetworkRowServices`.
        return { services.container, services.setSystemProxyByUser, services.setEnhancedByUser };
    }

    /// A card's watch: the switch follows the part `selector` picks of `provider`.
    template <class P, class Selector> auto watchSwitch(StateContainer *container, const P &provider, Selector selector)
    {
        // `provider` is captured by reference and must outlive the returned function; `selector`
        // is copied. The immediate first call gives the switch its starting value.
        return [container, &provider, selector](QObject *context, std::function<void(bool)> apply) {
            return container->listenSelected(
                provider, selector, context, std::move(apply), StateListen::fireImmediately);
        };
    }
}

QuickOptionCard::QuickOptionCard(SharedDashboardServices services, Spec spec, QWidget *parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
    , m_switch(new material::Switch)
{
    setFixedHeight(static_cast<int>(getWidgetHeight(1)));
    StateContainer *container = services->container;
    // The view mode is read each time the presenter asks, not fixed when the card is made.
    m_presenter = std::make_unique<AdaptivePresenter>([container] { return container->read(isMobileViewProvider); });

    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    QMargins padding = baseInfoEdgeInsets().toMargins();
    padding.setTop(4);
    padding.setRight(8);
    padding.setBottom(8);
    row->setContentsMargins(padding);
    auto *options = new TooltipText(AppLocalizations::current().options(), material::TextStyle::titleSmall);
    options->setColorRole(&material::ColorScheme::onSurfaceVariant);
    row->addWidget(options, 1, Qt::AlignBottom);
    m_switch->setCheckable(true);
    m_switch->setObjectName(u"quickOptionSwitch"_s);
    row->addWidget(m_switch, 0, Qt::AlignBottom);
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool checked) {
        if (m_spec.change)
            m_spec.change(checked);
        // The action may refuse; the switch shows what the state holds.
        m_switch->setChecked(m_value);
    });

    fillWithPlainCard(
        this, body, Info { m_spec.label, material::Icons::fromCodePoint(m_spec.icon) }, [this] { openSheet(); });

    // Only the switch follows its value.
    m_subscription = m_spec.watch(this, [this](bool on) {
        // Stored before the switch is set, since the click handler above falls back on it.
        m_value = on;
        m_switch->setChecked(on);
    });
}

// Defined here because deleting the presenter needs the full `AdaptivePresenter` type.
QuickOptionCard::~QuickOptionCard() = default;

void QuickOptionCard::openSheet()
{
    // The builder gets its own copy of the spec, so it does not reach into the card when it runs.
    const Spec spec = m_spec;
    QCoro::connect(m_presenter->showSheet(this,
                       [spec](QWidget *) -> QWidget * {
                           // The same rows as the network settings, as one section.
                           QWidget *list = generateListView(generateSection(spec.sheetRows()));
                           list->setObjectName(u"quickOptionSheetList"_s);
                           return new AdaptiveSheetScaffold(
                               list, AdaptiveSheetScaffold::Options { spec.sheetTitle, false, {}, {} });
                       }),
        this, [](const QVariant &) {});
}

// The switch shows `tun.enable` from the config, but a tap goes through the `setEnhancedByUser`
// action instead of writing the config here.
TUNButton::TUNButton(SharedDashboardServices services, QWidget *parent)
    : QuickOptionCard(services,
        Spec {
            .label = AppLocalizations::current().mvTunDeviceWide(AppLocalizations::current().tun()),
            .icon = 0xE5F7,
            .sheetTitle = AppLocalizations::current().tun(),
            .watch = watchSwitch(services->container, patchClashConfigProvider,
                [](const PatchClashConfig &config) { return config.tun.enable; }),
            .change =
                [services](bool on) {
                    // Without an action the tap does nothing, and the base class puts the switch
                    // back.
                    if (services->setEnhancedByUser)
                        services->setEnhancedByUser(on);
                },
            .sheetRows =
                [services] {
                    // Runs when the sheet is built, so the rows get the actions the services hold
                    // then, not those from when the card was made. `services` must therefore still
                    // be valid at that time.
                    const NetworkRowServices rows = networkRows(*services);
                    return QList<QWidget *> { tunItem(rows), autoSetSystemDnsItem(rows), tunStackItem(rows) };
                },
        },
        parent)
{
    setObjectName(u"tunButton"_s);
}

// Works like the TUN card, but watches `systemProxy` in the network settings and changes it
// through `setSystemProxyByUser`.
SystemProxyButton::SystemProxyButton(SharedDashboardServices services, QWidget *parent)
    : QuickOptionCard(services,
        Spec {
            .label = AppLocalizations::current().mvSystemProxyCompat(AppLocalizations::current().systemProxy()),
            .icon = 0xE5A1,
            .sheetTitle = AppLocalizations::current().systemProxy(),
            .watch = watchSwitch(services->container, networkSettingProvider,
                [](const NetworkProps &props) { return props.systemProxy; }),
            .change =
                [services](bool on) {
                    if (services->setSystemProxyByUser)
                        services->setSystemProxyByUser(on);
                },
            .sheetRows =
                [services] {
                    const NetworkRowServices rows = networkRows(*services);
                    return QList<QWidget *> { systemProxyItem(rows), bypassDomainItem(rows) };
                },
        },
        parent)
{
    setObjectName(u"systemProxyButton"_s);
}

// Unlike the other two cards, this one has no user action in between: a tap writes straight to
// `vpnSettingProvider`, the same provider the switch watches.
VpnButton::VpnButton(SharedDashboardServices services, QWidget *parent)
    : QuickOptionCard(services,
        Spec {
            .label = u"VPN"_s,
            .icon = 0xE5F7,
            .sheetTitle = u"VPN"_s,
            .watch
            = watchSwitch(services->container, vpnSettingProvider, [](const VpnProps &props) { return props.enable; }),
            .change =
                [container = services->container](bool on) {
                    // The update changes only `enable` in a copy of the settings and returns it,
                    // so the other VPN settings are kept.
                    container->notifier(vpnSettingProvider).update([on](VpnProps props) {
                        props.enable = on;
                        return props;
                    });
                },
            .sheetRows =
                [services] {
                    const NetworkRowServices rows = networkRows(*services);
                    return QList<QWidget *> { vpnItem(rows), vpnSystemProxyItem(rows), tunStackItem(rows) };
                },
        },
        parent)
{
    setObjectName(u"vpnButton"_s);
}
