#include "views/config/NetworkListView.h"

#include <QAbstractButton>
#include <QPointer>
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

    /// A switch row on `value`; after the change the switch shows what the
    /// state holds, so a refused change leaves it as it was.
    ListItem *switchRow(const QString &title, const std::optional<QString> &subtitle, bool value,
        const QString &objectName, std::function<void(bool)> change, std::function<bool()> current)
    {
        auto delegate = std::make_shared<SwitchDelegate>();
        delegate->value = value;
        auto holder = std::make_shared<QPointer<ListItem>>();
        delegate->onChanged = [change = std::move(change), current = std::move(current), holder](bool on) {
            if (change)
                change(on);
            if (*holder && (*holder)->control())
                (*holder)->control()->setChecked(current());
        };
        ListItem *item = networkRow(title, subtitle, delegate, objectName);
        *holder = item;
        return item;
    }
}

NetworkSettingItem::NetworkSettingItem(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void NetworkSettingItem::setItem(ListItem *item)
{
    if (m_item) {
        // The old row may be the sender of the change that replaces it.
        m_item->hide();
        m_item->deleteLater();
    }
    m_item = item;
    layout()->addWidget(item);
}

SystemProxyItem::SystemProxyItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(parent)
{
    setObjectName(u"systemProxyItem"_s);
    StateContainer *container = services.container;
    m_subscription = container->listenSelected(
        networkSettingProvider, [](const NetworkProps &props) { return props.systemProxy; }, this,
        [this, services, container](bool on) {
            const AppLocalizations texts = AppLocalizations::current();
            setItem(switchRow(
                texts.mvSystemProxyCompat(texts.systemProxy()), texts.mvConnModeCompatDesc(), on,
                u"systemProxySwitchItem"_s,
                [services](bool next) {
                    if (services.setSystemProxyByUser)
                        static_cast<void>(services.setSystemProxyByUser(next));
                },
                [container] { return container->read(networkSettingProvider).systemProxy; }));
        },
        StateListen::fireImmediately);
}

BypassDomainItem::BypassDomainItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(parent)
{
    setObjectName(u"bypassDomainItem"_s);
    StateContainer *container = services.container;
    m_subscription = container->listenSelected(
        networkSettingProvider, [](const NetworkProps &props) { return props.bypassDomain; }, this,
        [this, container](const SharedTextList &domains) {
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
            setItem(networkRow(texts.bypassDomain(), texts.bypassDomainDesc(), delegate, u"bypassDomainOpenItem"_s));
        },
        StateListen::fireImmediately);
}

TUNItem::TUNItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(parent)
{
    setObjectName(u"tunItem"_s);
    StateContainer *container = services.container;
    m_subscription = container->listenSelected(
        patchClashConfigProvider, [](const PatchClashConfig &config) { return config.tun.enable; }, this,
        [this, services, container](bool on) {
            const AppLocalizations texts = AppLocalizations::current();
            setItem(switchRow(
                texts.mvTunDeviceWide(texts.tun()), texts.mvConnModeEnhancedDesc(), on, u"tunSwitchItem"_s,
                [services](bool next) {
                    if (services.setEnhancedByUser)
                        static_cast<void>(services.setEnhancedByUser(next));
                },
                [container] { return container->read(patchClashConfigProvider).tun.enable; }));
        },
        StateListen::fireImmediately);
}

AutoSetSystemDnsItem::AutoSetSystemDnsItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(parent)
{
    setObjectName(u"autoSetSystemDnsItem"_s);
    StateContainer *container = services.container;
    m_subscription = container->listenSelected(
        networkSettingProvider, [](const NetworkProps &props) { return props.autoSetSystemDns; }, this,
        [this, container](bool on) {
            const AppLocalizations texts = AppLocalizations::current();
            setItem(switchRow(
                texts.autoSetSystemDns(), texts.mvMacDnsHintDesc(), on, u"autoSetSystemDnsSwitchItem"_s,
                [container](bool next) {
                    container->notifier(networkSettingProvider).update([next](NetworkProps props) {
                        props.autoSetSystemDns = next;
                        return props;
                    });
                },
                [container] { return container->read(networkSettingProvider).autoSetSystemDns; }));
        },
        StateListen::fireImmediately);
}

TunStackItem::TunStackItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(parent)
{
    setObjectName(u"tunStackItem"_s);
    StateContainer *container = services.container;
    m_subscription = container->listenSelected(
        patchClashConfigProvider, [](const PatchClashConfig &config) { return config.tun.stack; }, this,
        [this, container](TunStack stack) {
            const AppLocalizations texts = AppLocalizations::current();
            auto delegate = std::make_shared<OptionsDelegate>();
            delegate->title = texts.stackMode();
            for (const TunStack option : { TunStack::gvisor, TunStack::system, TunStack::mixed })
                delegate->options.append(QVariant::fromValue(enumName(option)));
            delegate->value = QVariant::fromValue(enumName(stack));
            delegate->textBuilder = [](const QVariant &option) { return option.toString(); };
            delegate->onChanged = [container](const std::optional<QVariant> &choice) {
                if (!choice)
                    return;
                const std::optional<TunStack> next = enumFromName<TunStack>(choice->toString());
                if (!next)
                    return;
                container->notifier(patchClashConfigProvider).update([next](PatchClashConfig config) {
                    config.tun.stack = *next;
                    return config;
                });
            };
            setItem(networkRow(texts.stackMode(), enumName(stack), delegate, u"tunStackOptionsItem"_s));
        },
        StateListen::fireImmediately);
}

VPNItem::VPNItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(parent)
{
    setObjectName(u"vpnItem"_s);
    StateContainer *container = services.container;
    m_subscription = container->listenSelected(
        vpnSettingProvider, [](const VpnProps &props) { return props.enable; }, this,
        [this, container](bool on) {
            setItem(switchRow(
                u"VPN"_s, AppLocalizations::current().vpnEnableDesc(), on, u"vpnSwitchItem"_s,
                [container](bool next) {
                    container->notifier(vpnSettingProvider).update([next](VpnProps props) {
                        props.enable = next;
                        return props;
                    });
                },
                [container] { return container->read(vpnSettingProvider).enable; }));
        },
        StateListen::fireImmediately);
}

VpnSystemProxyItem::VpnSystemProxyItem(const NetworkRowServices &services, QWidget *parent)
    : NetworkSettingItem(parent)
{
    setObjectName(u"vpnSystemProxyItem"_s);
    StateContainer *container = services.container;
    m_subscription = container->listenSelected(
        vpnSettingProvider, [](const VpnProps &props) { return props.systemProxy; }, this,
        [this, container](bool on) {
            const AppLocalizations texts = AppLocalizations::current();
            setItem(switchRow(
                texts.systemProxy(), texts.systemProxyDesc(), on, u"vpnSystemProxySwitchItem"_s,
                [container](bool next) {
                    container->notifier(vpnSettingProvider).update([next](VpnProps props) {
                        props.systemProxy = next;
                        return props;
                    });
                },
                [container] { return container->read(vpnSettingProvider).systemProxy; }));
        },
        StateListen::fireImmediately);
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
