/*
 * Builds the DNS settings page, where rows show single fields of the DNS record inside the patch
 * config and write edits straight back. A row watches the provider through a selector that picks
 * its one value, and a builder turns that value into a switch, input, list or picker. Edits go
 * through writeDns, which changes a copy of the current config, so the page itself holds no
 * settings. The override switch is the exception, with a provider of its own. Resetting asks
 * first, then puts a default DNS record in place of the current one.
 */
#include "views/advanced/DnsListView.h"

#include <QPointer>

#include "actions/UiHost.h"
#include "controls/IconButton.h"
#include "l10n/AppLocalizations.h"
#include "models/Dns.h"
#include "models/PatchClashConfig.h"
#include "providers/SettingsState.h"
#include "views/advanced/SettingRows.h"
#include "widgets/CommonScaffold.h"
#include "widgets/EditorDelegates.h"
#include "widgets/EnumOptions.h"
#include "widgets/FillWith.h"
#include "widgets/SettingRow.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Writes one field of the current DNS record.
    void writeDns(StateContainer &container, const std::function<void(Dns &)> &edit)
    {
        // The edit runs on a copy of the config as it is now, not as it was when the row was
        // built, so changes made meanwhile to other fields survive. `edit` is held by reference,
        // and callers capture their new value by reference too, so this relies on `update` calling
        // the function before it returns.
        container.notifier(patchClashConfigProvider).update([&edit](const PatchClashConfig &current) {
            PatchClashConfig next = current;
            edit(next.dns);
            return next;
        });
    }

    // Builds a row for one value picked out of the DNS record. S is deduced from the selector
    // alone, and the builder's parameter type follows from what the selector returns. That is why
    // callers can pass a plain lambda as `build`, and why its argument must match the field's
    // type: `const bool &` for a bool field, for example.
    template <class S>
    WatchedRow *dnsRow(StateContainer &container, S selector, const QString &name,
        std::function<ListItem *(const std::invoke_result_t<S, const Dns &> &)> build)
    {
        // The provider holds the whole patch config, so the selector is wrapped to step into `dns`
        // first.
        return SettingRows::watch(
            container, patchClashConfigProvider,
            [selector](const PatchClashConfig &config) { return selector(config.dns); }, std::move(build), name);
    }

    /// Writes a new value into `field` of the current DNS record.
    template <class T> std::function<void(T)> dnsWriter(StateContainer &container, T Dns::*field)
    {
        // The writer outlives this call inside the row's builder, and it keeps a bare pointer: the
        // container must outlive the rows.
        StateContainer *state = &container;
        return [state, field](T next) { writeDns(*state, [field, &next](Dns &dns) { dns.*field = next; }); };
    }

    // A row for a bool field directly in Dns. The control's object name is derived from the row's:
    // "ipv6Item" gives a switch called "ipv6ItemSwitch". Title and subtitle are copied into the
    // builder, so a rebuilt row keeps the texts read when the page was made.
    WatchedRow *dnsSwitch(StateContainer &container, const QString &title, const std::optional<QString> &subtitle,
        bool Dns::*field, const QString &name)
    {
        return dnsRow(
            container, [field](const Dns &dns) { return dns.*field; }, name,
            [write = dnsWriter(container, field), title, subtitle, name](
                const bool &on) { return switchSettingRow(title, subtitle, on, write, name + u"Switch"_s); });
    }

    // The same for a text field, with "Input" as the suffix: "listenItem" gives "listenItemInput".
    WatchedRow *dnsInput(StateContainer &container, const QString &title, QString Dns::*field, const QString &name)
    {
        return dnsRow(
            container, [field](const Dns &dns) { return dns.*field; }, name,
            [write = dnsWriter(container, field), title, name](
                const QString &value) { return SettingRows::inputRow(title, value, value, write, name + u"Input"_s); });
    }

    // The same for a list of strings, with "Open" as the suffix. A write replaces the whole list,
    // not single entries.
    WatchedRow *dnsList(StateContainer &container, const QString &title, const std::optional<QString> &subtitle,
        QStringList Dns::*field, const QString &name)
    {
        return dnsRow(
            container, [field](const Dns &dns) { return dns.*field; }, name,
            [write = dnsWriter(container, field), title, subtitle, name](const QStringList &items) {
                return SettingRows::listRow(title, subtitle, items, write, name + u"Open"_s);
            });
    }

    // Counterpart of dnsList for lists inside `fallbackFilter`. A `Dns::*` pointer cannot name a
    // member of a nested struct, so dnsWriter does not fit and the selector and the write both go
    // through `fallbackFilter` by hand.
    WatchedRow *filterList(
        StateContainer &container, const QString &title, QStringList FallbackFilter::*field, const QString &name)
    {
        StateContainer *state = &container;
        return dnsRow(
            container, [field](const Dns &dns) { return dns.fallbackFilter.*field; }, name,
            [state, title, field, name](const QStringList &items) {
                return SettingRows::listRow(
                    title, std::nullopt, items,
                    [state, field](QStringList next) {
                        writeDns(*state, [field, &next](Dns &dns) { dns.fallbackFilter.*field = next; });
                    },
                    name + u"Open"_s);
            });
    }

    // This flag lives outside the DNS record, so it is watched and set through its own provider
    // and resetDnsSettings does not write it.
    QWidget *overrideItem(StateContainer &container)
    {
        StateContainer *state = &container;
        return SettingRows::watch(
            container, overrideDnsProvider, [](const bool &on) { return on; },
            [state](const bool &on) {
                const AppLocalizations texts = AppLocalizations::current();
                return switchSettingRow(
                    texts.overrideDns(), texts.overrideDnsDesc(), on,
                    [state](bool next) { state->notifier(overrideDnsProvider).setValue(next); },
                    u"overrideDnsItemSwitch"_s);
            },
            u"overrideDnsItem"_s);
    }

    QWidget *dnsModeItem(StateContainer &container)
    {
        StateContainer *state = &container;
        return dnsRow(
            container, [](const Dns &dns) { return dns.enhancedMode; }, u"dnsModeItem"_s,
            [state](const DnsMode &mode) {
                const AppLocalizations texts = AppLocalizations::current();
                // The modes on offer are listed by hand; a value added to DnsMode has to be added
                // here as well.
                auto delegate = enumOptions<DnsMode>(texts.dnsMode(),
                    { DnsMode::normal, DnsMode::fakeIp, DnsMode::redirHost, DnsMode::hosts }, mode,
                    [state](DnsMode next) { writeDns(*state, [next](Dns &dns) { dns.enhancedMode = next; }); });
                return settingRow(texts.dnsMode(), enumName(mode), delegate, u"dnsModeItemOptions"_s);
            });
    }

    QWidget *nameserverPolicyItem(StateContainer &container)
    {
        StateContainer *state = &container;
        return dnsRow(
            container, [](const Dns &dns) { return dns.nameserverPolicy; }, u"nameserverPolicyItem"_s,
            [state](const TextMap &policy) {
                const AppLocalizations texts = AppLocalizations::current();
                // The edited map replaces the stored policy as a whole, so entries missing from
                // `next` are gone afterwards.
                auto delegate = mapEditorDelegate(texts.nameserverPolicy(), policy, [state](const TextMap &next) {
                    writeDns(*state, [&next](Dns &dns) { dns.nameserverPolicy = next; });
                });
                return settingRow(
                    texts.nameserverPolicy(), texts.nameserverPolicyDesc(), delegate, u"nameserverPolicyItemOpen"_s);
            });
    }

    // Writes by hand for the same reason as filterList: the field sits in the nested filter, out
    // of dnsInput's reach.
    QWidget *geoipCodeItem(StateContainer &container)
    {
        StateContainer *state = &container;
        return dnsRow(
            container, [](const Dns &dns) { return dns.fallbackFilter.geoipCode; }, u"geoipCodeItem"_s,
            [state](const QString &value) {
                const QString title = AppLocalizations::current().geoipCode();
                return SettingRows::inputRow(
                    title, value, value,
                    [state](
                        QString next) { writeDns(*state, [&next](Dns &dns) { dns.fallbackFilter.geoipCode = next; }); },
                    u"geoipCodeItemInput"_s);
            });
    }

    QWidget *geoipItem(StateContainer &container)
    {
        StateContainer *state = &container;
        return dnsRow(
            container, [](const Dns &dns) { return dns.fallbackFilter.geoip; }, u"geoipItem"_s,
            [state](const bool &on) {
                return switchSettingRow(
                    u"Geoip"_s, std::nullopt, on,
                    [state](bool next) { writeDns(*state, [next](Dns &dns) { dns.fallbackFilter.geoip = next; }); },
                    u"geoipItemSwitch"_s);
            });
    }
}

DnsListView::DnsListView(StateContainer &container, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"dnsListView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    // The texts are read once, here. Each row takes its field and its object name side by side,
    // and the two must be kept in step by hand, since nothing checks that they belong together.
    QList<QWidget *> options {
        dnsSwitch(container, texts.status(), texts.statusDesc(), &Dns::enable, u"statusItem"_s),
        dnsInput(container, texts.listen(), &Dns::listen, u"listenItem"_s),
        dnsSwitch(container, texts.useHosts(), std::nullopt, &Dns::useHosts, u"useHostsItem"_s),
        dnsSwitch(container, texts.useSystemHosts(), std::nullopt, &Dns::useSystemHosts, u"useSystemHostsItem"_s),
        dnsSwitch(container, u"IPv6"_s, std::nullopt, &Dns::ipv6, u"ipv6Item"_s),
        dnsSwitch(container, texts.respectRules(), texts.respectRulesDesc(), &Dns::respectRules, u"respectRulesItem"_s),
        dnsSwitch(container, u"PreferH3"_s, texts.preferH3Desc(), &Dns::preferH3, u"preferH3Item"_s),
        dnsModeItem(container),
        dnsInput(container, texts.fakeipRange(), &Dns::fakeIpRange, u"fakeIpRangeItem"_s),
        dnsList(container, texts.fakeipFilter(), std::nullopt, &Dns::fakeIpFilter, u"fakeIpFilterItem"_s),
        dnsList(container, texts.defaultNameserver(), texts.defaultNameserverDesc(), &Dns::defaultNameserver,
            u"defaultNameserverItem"_s),
        nameserverPolicyItem(container),
        dnsList(container, texts.nameserver(), texts.nameserverDesc(), &Dns::nameserver, u"nameserverItem"_s),
        dnsList(container, texts.fallback(), texts.fallbackDesc(), &Dns::fallback, u"fallbackItem"_s),
        dnsList(container, texts.proxyNameserver(), texts.proxyNameserverDesc(), &Dns::proxyServerNameserver,
            u"proxyServerNameserverItem"_s),
    };
    // These rows all edit `fallbackFilter`, which is part of the DNS record, so a reset covers
    // them too.
    QList<QWidget *> filter {
        geoipItem(container),
        geoipCodeItem(container),
        filterList(container, u"Geosite"_s, &FallbackFilter::geosite, u"geositeItem"_s),
        filterList(container, texts.ipcidr(), &FallbackFilter::ipcidr, u"ipcidrItem"_s),
        filterList(container, texts.domain(), &FallbackFilter::domain, u"domainItem"_s),
    };
    // The override switch comes first and stands outside both titled sections.
    QList<QWidget *> items { overrideItem(container) };
    items += generateSection(options, texts.options());
    items += generateSection(filter, texts.fallbackFilter());
    fillWith(this, generateListView(items));
}

// Returns true only once the defaults are written. A refusal, a question closed without an answer,
// and a container destroyed while the question was open all give false.
QCoro::Task<bool> resetDnsSettings(StateContainer &container, UiHost &ui)
{
    const AppLocalizations texts = AppLocalizations::current();
    // The container may go away while the coroutine is suspended, so after the wait only this
    // guarded pointer is used, not the reference.
    QPointer<StateContainer> state(&container);
    auto asking = ui.showMessage(texts.reset(), texts.resetTip(), texts.confirm(), true);
    const std::optional<bool> answer = co_await std::move(asking);
    // An empty optional also compares unequal to `true`, so no answer counts as no.
    if (answer != true || !state)
        co_return false;
    state->notifier(patchClashConfigProvider).update([](const PatchClashConfig &current) {
        PatchClashConfig next = current;
        // Only `dns` is replaced; the other patch settings keep their current values.
        next.dns = Dns {};
        return next;
    });
    co_return true;
}

QWidget *makeDnsPage(StateContainer &container, UiHost &ui)
{
    auto *reset = new material::IconButton(static_cast<material::Icon>(0xE042));
    reset->setObjectName(u"dnsResetButton"_s);
    reset->setToolTip(AppLocalizations::current().reset());
    // With the button as context, the handler is disconnected when the button is destroyed. The
    // container is guarded, but `ui` is captured by reference and must outlive the button.
    QObject::connect(reset, &QAbstractButton::clicked, reset,
        [state = QPointer<StateContainer>(&container), &ui, button = QPointer<QWidget>(reset)] {
            // The result is dropped because the rows watch the provider the reset writes to,
            // leaving nothing to refresh by hand.
            if (state && button)
                QCoro::connect(resetDnsSettings(*state, ui), button.data(), [](bool) {});
        });
    auto *page = new BaseScaffold(u"DNS"_s, new DnsListView(container), { reset });
    page->setObjectName(u"dnsPage"_s);
    return page;
}
