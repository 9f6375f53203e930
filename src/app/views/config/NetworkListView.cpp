#include "views/config/NetworkListView.h"

#include <QVBoxLayout>

#include "l10n/AppLocalizations.h"
#include "models/NetworkProps.h"
#include "models/PatchClashConfig.h"
#include "models/VpnProps.h"
#include "providers/SettingsState.h"
#include "widgets/InputEditorPages.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;

namespace
{
    ListItem *networkRow(const QString &title, const std::optional<QString> &subtitle,
        std::shared_ptr<const Delegate> delegate, const QString &objectName)
    {
        ListItem::Props props;
        props.title = ListItem::titleText(title);
        if (subtitle)
            props.subtitle = ListItem::subtitleText(*subtitle);
        auto *item = new ListItem(props, std::move(delegate));
        item->setObjectName(objectName);
        return item;
    }

    /// Writes a switch's value into `field` of the record `provider` holds.
    template <class P, class T>
    std::function<void(bool)> fieldWriter(StateContainer *container, const P &provider, bool T::*field)
    {
        const P *target = &provider;
        return [container, target, field](bool next) {
            container->notifier(*target).update([field, next](T record) {
                record.*field = next;
                return record;
            });
        };
    }

    /// Asks the setup action for a transport switch; it may refuse.
    std::function<void(bool)> userSwitch(std::function<bool(bool)> set)
    {
        return [set = std::move(set)](bool next) {
            if (set)
                static_cast<void>(set(next));
        };
    }
}

NetworkSettingItem::NetworkSettingItem(const QString &objectName, QWidget *parent)
    : WatchedRow(objectName, parent)
{
}

ListItem *NetworkSettingItem::switchRow(const SwitchTextsOf &texts, bool on, const QString &switchName,
    const std::function<void(bool)> &change, const std::function<bool()> &current)
{
    const SwitchTexts shown = texts(AppLocalizations::current());
    return networkRow(shown.title, shown.subtitle, followingSwitch(on, change, current), switchName);
}

SystemProxyItem::SystemProxyItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(u"systemProxyItem"_s, parent)
{
    followSwitch(
        services.container, networkSettingProvider, [](const NetworkProps &props) { return props.systemProxy; },
        [](const AppLocalizations &texts) {
            return SwitchTexts { texts.mvSystemProxyCompat(texts.systemProxy()), texts.mvConnModeCompatDesc() };
        },
        u"systemProxySwitchItem"_s, userSwitch(services.setSystemProxyByUser));
}

BypassDomainItem::BypassDomainItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(u"bypassDomainItem"_s, parent)
{
    StateContainer *container = services.container;
    follow(
        *container, networkSettingProvider, [](const NetworkProps &props) { return props.bypassDomain; },
        [container](const SharedTextList &domains) {
            const AppLocalizations texts = AppLocalizations::current();
            auto delegate = std::make_shared<OpenDelegate>();
            const QStringList items = *domains;
            delegate->widget = [title = texts.bypassDomain(), items] { return new ListInputPage(title, items); };
            delegate->onChanged = [container](const QVariant &result) {
                if (!result.canConvert<QStringList>())
                    return;
                const QStringList next = result.toStringList();
                container->notifier(networkSettingProvider).update([next](NetworkProps props) {
                    props.bypassDomain = SharedTextList(next);
                    return props;
                });
            };
            return networkRow(texts.bypassDomain(), texts.bypassDomainDesc(), delegate, u"bypassDomainOpenItem"_s);
        });
}

TUNItem::TUNItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(u"tunItem"_s, parent)
{
    followSwitch(
        services.container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.tun.enable; },
        [](const AppLocalizations &texts) {
            return SwitchTexts { texts.mvTunDeviceWide(texts.tun()), texts.mvConnModeEnhancedDesc() };
        },
        u"tunSwitchItem"_s, userSwitch(services.setEnhancedByUser));
}

AutoSetSystemDnsItem::AutoSetSystemDnsItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(u"autoSetSystemDnsItem"_s, parent)
{
    followSwitch(
        services.container, networkSettingProvider, [](const NetworkProps &props) { return props.autoSetSystemDns; },
        [](const AppLocalizations &texts) {
            return SwitchTexts { texts.autoSetSystemDns(), texts.mvMacDnsHintDesc() };
        },
        u"autoSetSystemDnsSwitchItem"_s,
        fieldWriter(services.container, networkSettingProvider, &NetworkProps::autoSetSystemDns));
}

TunStackItem::TunStackItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(u"tunStackItem"_s, parent)
{
    StateContainer *container = services.container;
    follow(
        *container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.tun.stack; },
        [container](TunStack stack) {
            const AppLocalizations texts = AppLocalizations::current();
            auto delegate = enumOptions<TunStack>(texts.stackMode(),
                { TunStack::gvisor, TunStack::system, TunStack::mixed }, stack, [container](TunStack next) {
                    container->notifier(patchClashConfigProvider).update([next](PatchClashConfig config) {
                        config.tun.stack = next;
                        return config;
                    });
                });
            return networkRow(texts.stackMode(), enumName(stack), delegate, u"tunStackOptionsItem"_s);
        });
}

VPNItem::VPNItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(u"vpnItem"_s, parent)
{
    followSwitch(
        services.container, vpnSettingProvider, [](const VpnProps &props) { return props.enable; },
        [](const AppLocalizations &texts) {
            return SwitchTexts { u"VPN"_s, texts.vpnEnableDesc() };
        },
        u"vpnSwitchItem"_s, fieldWriter(services.container, vpnSettingProvider, &VpnProps::enable));
}

VpnSystemProxyItem::VpnSystemProxyItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(u"vpnSystemProxyItem"_s, parent)
{
    followSwitch(
        services.container, vpnSettingProvider, [](const VpnProps &props) { return props.systemProxy; },
        [](const AppLocalizations &texts) {
            return SwitchTexts { texts.systemProxy(), texts.systemProxyDesc() };
        },
        u"vpnSystemProxySwitchItem"_s, fieldWriter(services.container, vpnSettingProvider, &VpnProps::systemProxy));
}

NetworkListView::NetworkListView(const NetworkRowServices &services, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"networkListView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    QList<QWidget *> items = generateSection(
        { new SystemProxyItem(services), new BypassDomainItem(services) }, texts.system(), true, true);
    items += generateSection(
        { new TUNItem(services), new AutoSetSystemDnsItem(services), new TunStackItem(services) }, texts.options());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(generateListView(items));
}
