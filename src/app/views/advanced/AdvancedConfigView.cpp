/*
 * Builds the advanced settings menu, where a tap on a row opens a page of its own. Each row
 * carries a factory for its page instead of a finished widget. On demand and DNS are built from
 * the services here, while the other rows appear when their factory was supplied.
 */
#include "views/advanced/AdvancedConfigView.h"

#include "l10n/AppLocalizations.h"
#include "views/advanced/ApplicationSettingView.h"
#include "views/advanced/DnsListView.h"
#include "views/advanced/OnDemandView.h"
#include "widgets/CommonScaffold.h"
#include "widgets/FillWith.h"
#include "widgets/ListItem.h"
#include "widgets/SettingRow.h"

using namespace Qt::StringLiterals;

namespace
{
    // Hands the factory to the delegate without calling it, so drawing the menu constructs none of
    // the pages.
    ListItem *advancedRow(char32_t icon, const QString &title, const QString &subtitle, std::function<QWidget *()> page,
        const QString &objectName)
    {
        auto delegate = std::make_shared<OpenDelegate>();
        delegate->widget = std::move(page);
        return settingRow(title, subtitle, delegate, objectName, settingRowIcon(static_cast<material::Icon>(icon)));
    }
}

AdvancedConfigView::AdvancedConfigView(AdvancedSettingsServices services, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
{
    setObjectName(u"advancedConfigView"_s);
    const AppLocalizations texts = AppLocalizations::current();
    // The factories capture this copy by value and so do not depend on the view itself. The
    // pointers in it must still be valid when a row is opened: container and ui are dereferenced
    // then, while wifi is passed on as a pointer and may be null.
    const AdvancedSettingsServices s = m_services;
    auto onDemand = [s]() -> QWidget * { return new OnDemandView(*s.container, s.wifi, *s.ui); };
    auto dns = [s]() -> QWidget * { return makeDnsPage(*s.container, *s.ui); };
    QList<QWidget *> rows;
    // The network, rule and script pages come from the composition, which gives all three.
    if (s.networkSettings) {
        // The supplied function returns just the list, so the title and scaffold are added here.
        // The added rules and scripts factories are used as they are.
        auto network = [list = s.networkSettings, title = texts.network()]() -> QWidget * {
            auto *page = new BaseScaffold(title, list());
            page->setObjectName(u"networkSettingsPage"_s);
            return page;
        };
        rows.append(
            advancedRow(0xE80B, texts.network(), texts.networkDesc(), network, u"advancedConfigEntry_network"_s));
    }
    rows.append(
        advancedRow(0xE1B1, texts.onDemand(), texts.onDemandDesc(), onDemand, u"advancedConfigEntry_onDemand"_s));
    rows.append(advancedRow(0xE875, u"DNS"_s, texts.dnsDesc(), dns, u"advancedConfigEntry_dns"_s));
    if (s.addedRulesPage)
        rows.append(advancedRow(0xE8EE, texts.addedRules(), texts.controlGlobalAddedRules(), s.addedRulesPage,
            u"advancedConfigEntry_addedRules"_s));
    if (s.scriptsPage)
        rows.append(advancedRow(
            0xE86F, texts.script(), texts.overrideScript(), s.scriptsPage, u"advancedConfigEntry_script"_s));
    fillWith(this, new BaseScaffold(texts.advancedConfig(), generateListView(generateSection(rows))));
}

// The page is created without a parent, so the caller has to place or own it.
QWidget *makeApplicationSettingPage(StateContainer &container)
{
    auto *page = new BaseScaffold(AppLocalizations::current().application(), new ApplicationSettingView(container));
    page->setObjectName(u"applicationSettingPage"_s);
    return page;
}
