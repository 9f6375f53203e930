// The TUN quick-option card: placed on Home as a dashboard tile, its sheet
// changes the TUN stack, and the core's configuration follows.

#include <QRegularExpression>

#include <gtest/gtest.h>

#include "JourneyClient.h"
#include "controls/Switch.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "views/dashboard/DashboardView.h"
#include "views/dashboard/QuickOptionCards.h"
#include "views/shell/Navigation.h"
#include "views/shell/ShellPages.h"
#include "widgets/Grid.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The dashboard's services over the runtime, as the Home page gets them.
    SharedDashboardServices runtimeDashboardServices(const JourneyClient &client)
    {
        // gtest's fatal assertions need a void function, so this one records a failure with EXPECT
        // and returns null. The caller's ASSERT_NE on the result then ends the test.
        const ShellPageContext *context = ClientRuntimeProbe::pageContext(client.runtime());
        EXPECT_NE(context, nullptr);
        if (!context)
            return nullptr;
        DashboardDeps deps;
        deps.container = context->container;
        deps.clock = context->clock;
        deps.global = context->global;
        deps.coreController = context->coreController;
        deps.setup = context->setup;
        deps.mode = context->mode;
        deps.debouncer = context->debouncer;
        deps.melvoraImport = context->melvoraImport;
        return std::make_shared<const DashboardServices>(dashboardServices(deps));
    }

    TEST(QuickOptionJourneys, tunCardsSheetChangesTheStackInTheCoresConfiguration)
    {
        JourneySteps steps("TUN quick option");
        JourneyMachine machine;
        JourneyClient client(machine);
        // A fatal assertion inside a helper returns from that helper alone. The wrapper makes the
        // test stop as well, so later steps do not run on a client that never started.
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "Home: the TUN card joins the grid as a tile of its span");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        auto *dashboard = client.shown<DashboardView>(Navigation::pageObjectName(PageLabel::dashboard));
        ASSERT_NE(dashboard, nullptr);
        // Checked before the tile is added, so that the tunButton found afterwards is the one this
        // test put there.
        EXPECT_FALSE(dashboard->cards().contains(DashboardWidget::tunButton)) << "Home's fixed cards leave it out";
        const SharedDashboardServices services = runtimeDashboardServices(client);
        ASSERT_NE(services, nullptr);
        const GridItem item = gridItem(DashboardWidget::tunButton);
        auto *tile = new GridItemWidget(
            makeDashboardTile(services, DashboardWidget::tunButton), item.crossAxisCellCount, item.mainAxisCellCount);
        dashboard->grid()->addItem(tile);
        auto *card = client.shown<TUNButton>(u"tunButton"_s);
        ASSERT_NE(card, nullptr);
        // Compared with the stored setting, not a fixed value, so the check holds whichever way
        // the TUN default stands.
        EXPECT_EQ(card->toggle()->isChecked(), client.container().read(patchClashConfigProvider).tun.enable);

        JOURNEY_STEP(steps, "a tap on the card opens the TUN sheet with its three rows");
        // The tap is placed by hand, 24 pixels from the left edge at half height: (24, 50) on a
        // card 100 pixels tall. It aims at the card's own surface, since the card also carries a
        // switch.
        JourneyClient::click(card, QPoint(24, card->height() / 2));
        ASSERT_NE(client.shown(u"quickOptionSheetList"_s), nullptr);
        for (const QString &row : { u"tunItem"_s, u"autoSetSystemDnsItem"_s, u"tunStackItem"_s })
            EXPECT_NE(client.shown(row), nullptr) << row.toStdString();

        JOURNEY_STEP(steps, "stack mode → gvisor");
        const TunStack before = client.container().read(patchClashConfigProvider).tun.stack;
        // If gvisor were already chosen, the wait for it below would pass at once and prove
        // nothing about the dialog.
        ASSERT_NE(before, TunStack::gvisor);
        ASSERT_NO_FATAL_FAILURE(client.click(u"tunStackOptionsItem"_s));
        ASSERT_NE(client.shown(u"optionsDialog"_s), nullptr);
        // Rows are named by position, so this relies on gvisor being the first option. A changed
        // order shows up as a failed wait on the next check.
        ASSERT_NO_FATAL_FAILURE(client.click(u"optionRow0"_s));
        EXPECT_TRUE(TestWait::until(
            [&] { return client.container().read(patchClashConfigProvider).tun.stack == TunStack::gvisor; }));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"optionsDialog"_s); }));

        JOURNEY_STEP(steps, "connect: the core's configuration carries the stack");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::dashboard));
        ASSERT_NO_FATAL_FAILURE(client.click(u"connectCircle"_s));
        // Matches both stack: gvisor and stack: "gvisor". The word boundaries keep out a longer
        // key such as netstack and a longer value that merely begins with gvisor.
        const QRegularExpression stack(u"\\bstack:\\s*\"?gvisor\\b"_s);
        EXPECT_TRUE(TestWait::until([&] { return stack.match(QString::fromUtf8(client.configYaml())).hasMatch(); }))
            << client.configYaml().left(2000).toStdString();
        // A preference that has not been written yet reads as an empty text, which lacks the word,
        // so the poll simply goes on.
        EXPECT_TRUE(TestWait::until([&] {
            return client.storedPreference(u"config"_s).value_or(QString()).contains(u"gvisor"_s);
        })) << "the setting is saved";
    }
}
