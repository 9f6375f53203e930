/*
 * Builds the rows of the network settings and the page that lists five of them. A builder creates
 * a row that follows one field of a settings record in the state container, and the row's content
 * is built anew when that field changes. Edits travel the other way: most rows update the record
 * through its notifier, while the system-proxy and TUN switches ask the setup action, which writes
 * on their behalf or refuses. No row keeps a value of its own, so what it shows comes from the
 * state.
 */
#include "views/config/NetworkListView.h"

#include "l10n/AppLocalizations.h"
#include "models/NetworkProps.h"
#include "models/PatchClashConfig.h"
#include "models/VpnProps.h"
#include "providers/SettingsState.h"
#include "widgets/EditorDelegates.h"
#include "widgets/EnumOptions.h"
#include "widgets/FillWith.h"
#include "widgets/ListItem.h"
#include "widgets/SettingRow.h"
#include "widgets/WatchedRow.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Writes a switch's value into `field` of the record `provider` holds.
    template <class P, class T>
    std::function<void(bool)> fieldWriter(StateContainer *container, const P &provider, bool T::*field)
    {
        // Keeps the address, not a copy, so `provider` must outlive the returned writer; a
        // temporary passed here would leave the pointer dangling by the first toggle.
        const P *target = &provider;
        // The update gets the record by value and returns it with one field replaced, so the other
        // fields pass through unchanged.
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
        // The answer of `set` is dropped on purpose: after a toggle the switch reads the stored
        // value again, so a refusal shows up as the switch going back. An empty `set` ends the
        // same way, with nothing changed.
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

// Runs again for every new value that followSwitch() sees, so the texts are looked up in the
// language current at that moment. `current` is read after a toggle, while `on` is the value this
// build starts from.
ListItem *NetworkSettingItem::switchRow(const SwitchTextsOf &texts, bool on, const QString &switchName,
    const std::function<void(bool)> &change, const std::function<bool()> &current)
{
    const SwitchTexts shown = texts(AppLocalizations::current());
    return settingRow(shown.title, shown.subtitle, followingSwitch(on, change, current), switchName);
}

// The value is read from the network settings but is not written here. If the system proxy is the
// last transport on and the user turns it off, the action returns false, `systemProxy` stays true
// and the switch returns to on.
NetworkSettingItem *systemProxyItem(const NetworkRowServices &services)
{
    auto *item = new NetworkSettingItem(u"systemProxyItem"_s);
    item->followSwitch(
        services.container, networkSettingProvider, [](const NetworkProps &props) { return props.systemProxy; },
        [](const AppLocalizations &texts) {
            return NetworkSettingItem::SwitchTexts { texts.mvSystemProxyCompat(texts.systemProxy()),
                texts.mvConnModeCompatDesc() };
        },
        u"systemProxySwitchItem"_s, userSwitch(services.setSystemProxyByUser));
    return item;
}

NetworkSettingItem *bypassDomainItem(const NetworkRowServices &services)
{
    auto *item = new NetworkSettingItem(u"bypassDomainItem"_s);
    // Copied out of `services` because the lambdas below run on later changes and edits, when the
    // caller's reference may no longer be valid.
    StateContainer *container = services.container;
    // Selecting just the list keeps the row from being rebuilt when another network setting, such
    // as the system proxy, changes.
    followInRow(
        *item, *container, networkSettingProvider, [](const NetworkProps &props) { return props.bypassDomain; },
        [container](const SharedTextList &domains) {
            const AppLocalizations texts = AppLocalizations::current();
            // The editor hands back the whole edited list, which replaces the stored one; a new
            // SharedTextList is made for it instead of changing the list other holders may share.
            auto delegate = listEditorDelegate(texts.bypassDomain(), *domains, [container](const QStringList &next) {
                container->notifier(networkSettingProvider).update([next](NetworkProps props) {
                    props.bypassDomain = SharedTextList(next);
                    return props;
                });
            });
            return settingRow(texts.bypassDomain(), texts.bypassDomainDesc(), delegate, u"bypassDomainOpenItem"_s);
        });
    return item;
}

NetworkSettingItem *tunItem(const NetworkRowServices &services)
{
    auto *item = new NetworkSettingItem(u"tunItem"_s);
    // The TUN state lives in the patch configuration, not in the network settings, so this row
    // follows another provider than its neighbours. Its toggle still goes through the setup
    // action, as for the system proxy.
    item->followSwitch(
        services.container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.tun.enable; },
        [](const AppLocalizations &texts) {
            return NetworkSettingItem::SwitchTexts { texts.mvTunDeviceWide(texts.tun()),
                texts.mvConnModeEnhancedDesc() };
        },
        u"tunSwitchItem"_s, userSwitch(services.setEnhancedByUser));
    return item;
}

NetworkSettingItem *autoSetSystemDnsItem(const NetworkRowServices &services)
{
    auto *item = new NetworkSettingItem(u"autoSetSystemDnsItem"_s);
    // This option is not a transport, so nothing has to guard it and the toggle writes the field
    // directly.
    item->followSwitch(
        services.container, networkSettingProvider, [](const NetworkProps &props) { return props.autoSetSystemDns; },
        [](const AppLocalizations &texts) {
            return NetworkSettingItem::SwitchTexts { texts.autoSetSystemDns(), texts.mvMacDnsHintDesc() };
        },
        u"autoSetSystemDnsSwitchItem"_s,
        fieldWriter(services.container, networkSettingProvider, &NetworkProps::autoSetSystemDns));
    return item;
}

NetworkSettingItem *tunStackItem(const NetworkRowServices &services)
{
    auto *item = new NetworkSettingItem(u"tunStackItem"_s);
    StateContainer *container = services.container;
    followInRow(
        *item, *container, patchClashConfigProvider, [](const PatchClashConfig &config) { return config.tun.stack; },
        [container](TunStack stack) {
            const AppLocalizations texts = AppLocalizations::current();
            // The dialog lists the stacks in the order given here. A dismissed dialog does not
            // reach the callback, so the stored stack then stays as it is.
            auto delegate = enumOptions<TunStack>(texts.stackMode(),
                { TunStack::gvisor, TunStack::system, TunStack::mixed }, stack, [container](TunStack next) {
                    container->notifier(patchClashConfigProvider).update([next](PatchClashConfig config) {
                        // Replaces one nested field; `tun.enable` and the rest of the
                        // configuration are returned as they came in.
                        config.tun.stack = next;
                        return config;
                    });
                });
            // The subtitle uses enumName(), as the dialog's options do, so the row and the chosen
            // option read the same.
            return settingRow(texts.stackMode(), enumName(stack), delegate, u"tunStackOptionsItem"_s);
        });
    return item;
}

NetworkSettingItem *vpnItem(const NetworkRowServices &services)
{
    auto *item = new NetworkSettingItem(u"vpnItem"_s);
    // The title is a fixed text in every language; the subtitle alone is translated.
    item->followSwitch(
        services.container, vpnSettingProvider, [](const VpnProps &props) { return props.enable; },
        [](const AppLocalizations &texts) {
            return NetworkSettingItem::SwitchTexts { u"VPN"_s, texts.vpnEnableDesc() };
        },
        u"vpnSwitchItem"_s, fieldWriter(services.container, vpnSettingProvider, &VpnProps::enable));
    return item;
}

NetworkSettingItem *vpnSystemProxyItem(const NetworkRowServices &services)
{
    auto *item = new NetworkSettingItem(u"vpnSystemProxyItem"_s);
    // Follows `systemProxy` of the VPN record, which is a separate value from the field of the
    // same name in the network settings. Toggling one of the two switches does not write the
    // other.
    item->followSwitch(
        services.container, vpnSettingProvider, [](const VpnProps &props) { return props.systemProxy; },
        [](const AppLocalizations &texts) {
            return NetworkSettingItem::SwitchTexts { texts.systemProxy(), texts.systemProxyDesc() };
        },
        u"vpnSystemProxySwitchItem"_s, fieldWriter(services.container, vpnSettingProvider, &VpnProps::systemProxy));
    return item;
}

NetworkListView::NetworkListView(const NetworkRowServices &services, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"networkListView"_s);
    // The section titles are read once here, unlike the row texts, which are looked up at each
    // rebuild.
    const AppLocalizations texts = AppLocalizations::current();
    QList<QWidget *> items
        = generateSection({ systemProxyItem(services), bypassDomainItem(services) }, texts.system(), true, true);
    // Appended after the first section, since the order of `items` is the order on the page.
    items += generateSection(
        { tunItem(services), autoSetSystemDnsItem(services), tunStackItem(services) }, texts.options());
    fillWith(this, generateListView(items));
}
