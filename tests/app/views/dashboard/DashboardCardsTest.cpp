/*
 * Checks the dashboard's cards and the page that arranges them: routes, outbound mode, traffic,
 * memory, addresses and LAN sharing. A test builds a provider container, makes a card in the
 * fixture's window, writes to providers or services and reads the text the card then shows. Cards
 * that take services copy them when constructed, so replacements must be assigned before the card
 * is made. Loops that build several times delete the card or view before dropping the container it
 * reads from. The last tests grab the whole page as an image, one pair simply saved and the others
 * compared with references.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "DashboardTestSupport.h"
#include "ScreenshotReference.h"
#include "TestPaths.h"
#include "Wait.h"
#include "controls/Button.h"
#include "controls/ListTile.h"
#include "controls/Switch.h"
#include "providers/ConnectionState.h"
#include "providers/NetworkDetection.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "views/dashboard/CurrentRoute.h"
#include "views/dashboard/DashboardLogic.h"
#include "views/dashboard/DashboardView.h"
#include "views/dashboard/InfoCards.h"
#include "views/dashboard/LanSharing.h"
#include "views/dashboard/OutboundMode.h"
#include "views/dashboard/TrafficCards.h"
#include "widgets/CommonDialog.h"
#include "widgets/DonutChart.h"
#include "widgets/Grid.h"
#include "widgets/LineChart.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class DashboardCardsTest : public DashboardFixture
    {
    protected:
        // Besides run time and TUN, this also sets the core status, so that cards asking for any
        // of the three agree. All three are written in one batch because they describe one event.
        void setConnected(bool up)
        {
            container->batch([&] {
                container->notifier(runTimeProvider).setValue(up ? std::optional<qint64>(0) : std::nullopt);
                container->notifier(realTunEnableProvider).setValue(up);
                container->notifier(coreStatusProvider).setValue(up ? CoreStatus::connected : CoreStatus::disconnected);
            });
        }

        /// One selector group whose current member is `node`, behind "GLOBAL".
        void setRoute(const QString &node)
        {
            // The result is a two-step chain: for the node "SG", GLOBAL points at "Proxy" and
            // "Proxy" points at "SG". The whole group list is replaced, so a later call leaves
            // nothing of the earlier route.
            Group group;
            group.name = u"Proxy"_s;
            group.all = SharedList<Proxy>({ Proxy { node, u"ss"_s, std::nullopt } });
            group.now = node;
            group.hidden = false;
            // The core's "GLOBAL" group points at the selector.
            Group global;
            global.name = u"GLOBAL"_s;
            global.all = SharedList<Proxy>({ Proxy { u"Proxy"_s, u"Selector"_s, node } });
            global.now = u"Proxy"_s;
            global.hidden = true;
            container->notifier(groupsProvider).setValue(SharedList<Group>({ global, group }));
        }

        // Counts only visible dialogs, since a closed one may still be a child of the window until
        // it is deleted.
        int openGlobalDialogs() const
        {
            int open = 0;
            for (auto *dialog : window->findChildren<CommonDialog *>()) {
                if (dialog->objectName() == u"globalModeDialog"_s && dialog->isVisible())
                    ++open;
            }
            return open;
        }

        // Presses the button of each dialog found and waits for them to disappear. A failed ASSERT
        // in here returns from this helper only; the calling test carries on.
        void closeGlobalDialogs()
        {
            for (auto *button : window->findChildren<material::Button *>(u"globalModeGotItButton"_s))
                button->click();
            ASSERT_TRUE(TestWait::until([&] { return openGlobalDialogs() == 0; }));
        }
    };

    TEST_F(DashboardCardsTest, GlobalModeDialogOnlyWhenEnteringGlobal)
    {
        build();
        auto *card = new OutboundMode(std::make_shared<const DashboardServices>(services), window.get());
        // Only the width is fixed; the height stays the one the card chose for itself.
        card->resize(300, card->height());
        card->show();
        ASSERT_EQ(card->items().size(), 2);

        // Item 0 is rule mode and item 1 is global mode. The tap changes the mode straight away;
        // the dialog merely informs, so the mode is already global when it appears.
        card->items()[1]->tap();
        EXPECT_EQ(modeCalls, QStringList { u"global"_s });
        EXPECT_EQ(container->read(patchClashConfigProvider).mode, Mode::global);
        ASSERT_TRUE(TestWait::until([&] { return openGlobalDialogs() == 1; }));
        closeGlobalDialogs();
        // Closing the dialog keeps the mode.
        EXPECT_EQ(container->read(patchClashConfigProvider).mode, Mode::global);

        // Tapping global while it is active still asks for the mode, hence the second "global" in
        // the calls, but it is not an entry into global mode and opens no dialog.
        card->items()[1]->tap();
        card->items()[0]->tap();
        EXPECT_EQ(modeCalls, (QStringList { u"global"_s, u"global"_s, u"rule"_s }));
        // Lets a dialog that was merely queued come up, so that the count of zero means something.
        QCoreApplication::processEvents();
        EXPECT_EQ(openGlobalDialogs(), 0);
        EXPECT_TRUE(card->items()[0]->control()->isChecked());

        // The rule behind the dialog: the new mode is global and the old one was not. Staying in
        // global or leaving it does not qualify.
        EXPECT_TRUE(entersGlobalMode(Mode::direct, Mode::global));
        EXPECT_FALSE(entersGlobalMode(Mode::global, Mode::global));
        EXPECT_FALSE(entersGlobalMode(Mode::global, Mode::rule));
    }

    TEST_F(DashboardCardsTest, ModeItemsShrinkToAThirdOfASmallHeight)
    {
        // An item takes a third of the height but never more than one text line plus 16. With 30
        // that is 10; with 1000 a third would be about 333, so the line height wins.
        const int line = material::TypeScale::lineHeight(material::TextStyle::bodyMedium) + 16;
        EXPECT_EQ(OutboundMode::itemHeight(30), 10);
        EXPECT_EQ(OutboundMode::itemHeight(1000), line);
    }

    TEST_F(DashboardCardsTest, CurrentRouteTitlesBannerAndRates)
    {
        // Without a profile and before any groups are set there is no node to name, so the card
        // falls back to its prompt.
        build({}, false);
        auto *card = new CurrentRoute(std::make_shared<const DashboardServices>(services), window.get());
        card->show();
        EXPECT_EQ(card->title(), u"Not selected · pick a route"_s);
        EXPECT_EQ(card->banner(), nullptr);

        setRoute(u"🇯🇵 Tokyo 【3x】"_s);
        EXPECT_EQ(card->title(), u"🇯🇵 Tokyo 【3x】"_s);
        // The banner belongs to global mode. The rate comes out of the node's name, here the 3x in
        // brackets, and is repeated in the sentence about billing.
        services.changeMode(Mode::global);
        ASSERT_NE(card->banner(), nullptr);
        EXPECT_TRUE(
            card->banner()->text().endsWith(u"Current route is 3x, so domestic sites are also billed at 3x."_s));

        // The rate is also found without brackets and with other text directly behind it.
        setRoute(u"HK 2x中转"_s);
        ASSERT_NE(card->banner(), nullptr);
        EXPECT_TRUE(card->banner()->text().contains(u"2x"_s));

        // A rate of 1x costs nothing extra, so the banner drops the billing sentence and shows
        // only the general warning. The full comparison proves that nothing is appended.
        setRoute(u"SG 【1x】"_s);
        ASSERT_NE(card->banner(), nullptr);
        EXPECT_EQ(card->banner()->text(),
            u"Global mode is on: Chinese domestic sites also detour through overseas routes, which is slower."_s);

        // The button goes through the same mode change as the mode card, recorded as "rule", and
        // leaving global mode removes the banner at once.
        card->banner()->switchButton()->click();
        EXPECT_EQ(modeCalls.last(), u"rule"_s);
        EXPECT_EQ(card->banner(), nullptr);
    }

    // In global mode the card names the node behind the chain of groups, not
    // the group the selector points at.
    TEST_F(DashboardCardsTest, CurrentRouteInGlobalModeNamesTheNodeTakingTheTraffic)
    {
        // The groups form the chain GLOBAL, Melvora, Auto, Tokyo 01. In rule mode the title stops
        // at Auto, the selector's own choice; in global mode it follows the chain down to the
        // node.
        build();
        const QString node = u"🇯🇵 Tokyo 01"_s;
        Group top;
        top.name = u"Melvora"_s;
        top.type = GroupType::Selector;
        top.all = SharedList<Proxy>({ Proxy { u"Auto"_s, u"URLTest"_s, node }, Proxy { node, u"ss"_s, std::nullopt } });
        top.now = u"Auto"_s;
        top.hidden = false;
        Group automatic;
        automatic.name = u"Auto"_s;
        automatic.type = GroupType::URLTest;
        automatic.all = SharedList<Proxy>({ Proxy { node, u"ss"_s, std::nullopt } });
        automatic.now = node;
        automatic.hidden = false;
        Group global;
        global.name = u"GLOBAL"_s;
        global.type = GroupType::Selector;
        global.all = SharedList<Proxy>({ Proxy { u"Melvora"_s, u"Selector"_s, u"Auto"_s } });
        global.now = u"Melvora"_s;
        global.hidden = true;
        // GLOBAL is hidden but still has to be in the list, since it is where the chain starts.
        container->notifier(groupsProvider).setValue(SharedList<Group>({ global, top, automatic }));
        auto *card = new CurrentRoute(std::make_shared<const DashboardServices>(services), window.get());
        card->show();
        EXPECT_EQ(card->title(), u"Auto"_s);
        services.changeMode(Mode::global);
        EXPECT_TRUE(TestWait::until([&] { return card->title() == node; })) << card->title().toStdString();
        // Going back to rule mode must bring back the group's name, so the resolved node may not
        // stick.
        services.changeMode(Mode::rule);
        EXPECT_TRUE(TestWait::until([&] { return card->title() == u"Auto"_s; })) << card->title().toStdString();
    }

    // The banner's button goes away under the click that pressed it; the focus
    // must not jump to the next card as if the user had pressed Tab.
    TEST_F(DashboardCardsTest, SwitchingBackFromTheBannerLeavesNoFocusRing)
    {
        build();
        setRoute(u"🇯🇵 Tokyo"_s);
        auto *column = new QWidget(window.get());
        auto *layout = new QVBoxLayout(column);
        // Neither card gets a parent here; adding them to the layout makes them children of the
        // column. The mode card comes second, which makes it the next stop for focus after the
        // route card.
        auto *route = new CurrentRoute(std::make_shared<const DashboardServices>(services));
        auto *mode = new OutboundMode(std::make_shared<const DashboardServices>(services));
        layout->addWidget(route);
        layout->addWidget(mode);
        column->resize(400, 600);
        column->show();
        services.changeMode(Mode::global);
        ASSERT_NE(route->banner(), nullptr);
        // A real mouse press is sent instead of calling click(), because click() fires the signal
        // without going through the mouse handling that can move focus.
        QTest::mouseClick(route->banner()->switchButton(), Qt::LeftButton);
        // The button vanishes with its banner. When a focused widget is hidden, Qt tends to pass
        // focus to the next one in the chain, which is the jump being ruled out here.
        ASSERT_TRUE(TestWait::until([&] { return route->banner() == nullptr; }));
        QCoreApplication::processEvents();
        const QWidget *focused = QApplication::focusWidget();
        // No focus at all is fine, and so is focus elsewhere; only a widget inside the mode card
        // counts as the jump.
        EXPECT_TRUE(focused == nullptr || !mode->isAncestorOf(focused))
            << "focus went to " << (focused ? focused->objectName().toStdString() : std::string());
    }

    TEST_F(DashboardCardsTest, TextsFromTheCoreAndNetworkAreNeverMarkup)
    {
        build();
        // Set before the cards exist, so they meet the markup in their very first text and not
        // just in an update.
        container->notifier(localIpProvider).setValue(u"<b>10.0.0.1</b>"_s);
        auto *view = new DashboardView(services, window.get());
        view->resize(900, 1400);
        view->show();
        // The name carries tags and a rate together: the title must show it letter for letter
        // while the rate is still read from it.
        setRoute(u"<b>JP</b> <img src=x> 【2x】"_s);
        auto *route = view->findChild<CurrentRoute *>();
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->title(), u"<b>JP</b> <img src=x> 【2x】"_s);
        services.changeMode(Mode::global);
        ASSERT_NE(route->banner(), nullptr);
        EXPECT_TRUE(route->banner()->text().contains(u"2x"_s));
        // QLabel by default guesses the format from its content and would render such text as rich
        // text. So each label holding a '<' must have been set to plain text explicitly.
        for (QLabel *label : view->findChildren<QLabel *>()) {
            if (label->text().contains(u'<')) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
        }
        // The intranet and LAN cards show addresses the same way.
        auto *ip = new IntranetIP(*container, window.get());
        EXPECT_EQ(ip->valueText(), u"<b>10.0.0.1</b>"_s);
        for (QLabel *label : window->findChildren<QLabel *>())
            EXPECT_TRUE(!label->text().contains(u'<') || label->textFormat() == Qt::PlainText);
    }

    TEST_F(DashboardCardsTest, TrafficUsageAmountsAndTheNarrowLegend)
    {
        build();
        auto *card = new TrafficUsage(*container, window.get());
        card->resize(400, card->height());
        card->show();
        EXPECT_EQ(card->uploadText(), u"0 B"_s);
        EXPECT_EQ(card->downloadText(), u"0 B"_s);
        // With no traffic yet both segments have the same value, so the ring is split evenly and
        // not left empty.
        ASSERT_EQ(card->donut()->data().size(), 2);
        EXPECT_EQ(card->donut()->data()[0].value(), card->donut()->data()[1].value());

        // Amounts have a space before the unit, unlike rates. 1536 bytes are 1.5 KB. TB is the
        // largest unit, so 5 * 1024^5 bytes stay in it and read 5 * 1024 = 5120 TB.
        Traffic total;
        total.up = 1536;
        total.down = 5 * std::pow(1024.0, 5);
        container->notifier(totalTrafficProvider).setValue(total);
        EXPECT_EQ(card->uploadText(), u"1.5 KB"_s);
        EXPECT_EQ(card->downloadText(), u"5120 TB"_s);

        // The legend gets its width from the layout, so the test waits for it before judging
        // whether there is room.
        ASSERT_TRUE(TestWait::until([&] { return card->legend()->width() > 0; }));
        EXPECT_TRUE(card->legend()->isShown());
        // At a width of 130 less than 60 is left for the legend. It gives way while the donut
        // stays visible.
        card->resize(130, card->height());
        ASSERT_TRUE(TestWait::until([&] { return card->legend()->width() < 60; }));
        EXPECT_FALSE(card->legend()->isShown());
        EXPECT_TRUE(card->donut()->isVisible());

        const QFontMetricsF metrics(material::TypeScale::font(material::TextStyle::bodySmall));
        // The legend needs the width of "Download" in its own font plus 24. Exactly that much
        // still fits and 1 less does not. Measuring the text keeps the test independent of the
        // installed font.
        const double needed = metrics.horizontalAdvance(u"Download"_s) + 24;
        EXPECT_TRUE(trafficLegendFits(needed));
        EXPECT_FALSE(trafficLegendFits(needed - 1));
    }

    // A card built in one brightness keeps its units readable in the other.
    TEST_F(DashboardCardsTest, TrafficUnitsFollowAThemeSwitch)
    {
        const auto restore
            = qScopeGuard([] { material::Theme::instance().setBrightness(material::Brightness::light); });
        // Both directions are tried, each with a card built under the first brightness and then
        // switched, since a colour fixed at construction would be right only until the switch.
        for (const auto &[from, to] : { std::pair(material::Brightness::light, material::Brightness::dark),
                 std::pair(material::Brightness::dark, material::Brightness::light) }) {
            material::Theme::instance().setBrightness(from);
            build();
            auto *card = new TrafficUsage(*container, window.get());
            card->show();
            material::Theme::instance().setBrightness(to);
            QCoreApplication::processEvents();
            // Read after the switch, so this is the colour of the new scheme, at 60 percent
            // opacity.
            const QColor expected = material::Theme::instance().color(&material::ColorScheme::onSurface, 0.6);
            int units = 0;
            for (QLabel *label : card->findChildren<QLabel *>()) {
                // Both amounts are still zero, so their unit labels read exactly "B". The count of
                // two makes sure that the colour check really ran on upload and download.
                if (label->text() != u"B"_s)
                    continue;
                ++units;
                EXPECT_EQ(label->palette().color(QPalette::WindowText), expected);
            }
            EXPECT_EQ(units, 2);
            delete card;
            container.reset();
        }
    }

    TEST_F(DashboardCardsTest, NetworkSpeedFollowsTheSamples)
    {
        build();
        auto *card = new NetworkSpeed(*container, window.get());
        card->show();
        EXPECT_EQ(card->speedText(), u"↑ 0B/s   ↓ 0B/s"_s);
        // The chart starts with two points at zero, so there is a line to draw before the first
        // sample. The sample is added at x = 2 with the sum of both directions: 2048 + 1024 =
        // 3072.
        EXPECT_EQ(card->chart()->points(), (QList<Point> { { 0, 0 }, { 1, 0 } }));
        container->notifier(trafficsProvider).addTraffic({ 2048, 1024 });
        EXPECT_EQ(card->speedText(), u"↑ 2KB/s   ↓ 1KB/s"_s);
        EXPECT_EQ(card->chart()->points(), (QList<Point> { { 0, 0 }, { 1, 0 }, { 2, 3072 } }));
    }

    TEST_F(DashboardCardsTest, MemoryRefreshStopsWhenTheCardGoesAway)
    {
        int asked = 0;
        // Empty at first, which stands for a core that gives no figure; the card then has the
        // app's own memory alone to show.
        std::optional<qint64> core;
        build();
        services.coreMemory = [&]() -> QCoro::Task<std::optional<qint64>> {
            ++asked;
            co_return core;
        };
        auto *card = new MemoryInfo(std::make_shared<const DashboardServices>(services), window.get());
        card->show();
        // Waiting means that one refresh is finished and the next is scheduled. Advancing the
        // clock before that would find no timer to fire.
        ASSERT_TRUE(TestWait::until([&] { return card->isWaiting(); }));
        const qint64 own = MemoryValue::shared().bytes();
        EXPECT_GT(own, 0);
        EXPECT_EQ(asked, 1);

        // 512 MiB. The total must exceed this because the app's own memory is added to the core's
        // figure, not replaced by it.
        core = qint64(512) * 1024 * 1024;
        clock.advance(MemoryInfo::interval);
        // Both conditions are needed: the second request has been made, and its answer has been
        // handled, so the shared value is up to date.
        ASSERT_TRUE(TestWait::until([&] { return asked == 2 && card->isWaiting(); }));
        EXPECT_GT(MemoryValue::shared().bytes(), *core);

        // Deleting the card while it waits must take its timer along. The 10 s afterwards confirm
        // it from the other side: no third request is made.
        delete card;
        EXPECT_EQ(clock.pendingTimers(), 0);
        clock.advance(10s);
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, 2);
    }

    TEST_F(DashboardCardsTest, IntranetAndDetectionValues)
    {
        build();
        auto *ip = new IntranetIP(*container, window.get());
        // Three states are told apart: not yet known shows nothing, a known but empty address
        // means no network, and anything else is shown as it is.
        EXPECT_EQ(ip->valueText(), QString());
        container->notifier(localIpProvider).setValue(QString());
        EXPECT_EQ(ip->valueText(), u"No network"_s);
        container->notifier(localIpProvider).setValue(u"192.168.1.5"_s);
        EXPECT_EQ(ip->valueText(), u"192.168.1.5"_s);

        int checks = 0;
        services.tryCheckIp = [&] { ++checks; };
        auto *detection = new NetworkDetectionCard(std::make_shared<const DashboardServices>(services), window.get());
        // A state that is neither loading nor holding a result reads as a time-out. While loading
        // the text is empty.
        NetworkDetectionState state;
        container->notifier(networkDetectionProvider).setValue(state);
        EXPECT_EQ(detection->valueText(), u"Timeout"_s);
        state.isLoading = true;
        container->notifier(networkDetectionProvider).setValue(state);
        EXPECT_EQ(detection->valueText(), QString());
        // A result wins over loading: the loading flag is still set here, yet the address is
        // shown.
        state.ipInfo = IpInfo { u"203.0.113.9"_s, u"us"_s };
        container->notifier(networkDetectionProvider).setValue(state);
        EXPECT_EQ(detection->valueText(), u"203.0.113.9"_s);
        // The flag is made of two regional indicator letters, counted from U+1F1E6 for A. U is 20
        // further on, giving U+1F1FA, and S is 18 further on, giving U+1F1F8. The lower-case
        // country code is accepted.
        EXPECT_EQ(detection->flagText(), QString::fromUcs4(U"\U0001F1FA\U0001F1F8"));
        // Neither making the card nor changing its state may start a check.
        EXPECT_EQ(checks, 0);
    }

    TEST_F(DashboardCardsTest, LanSharingCardFollowsTheSwitchAndTheConnection)
    {
        build();
        // Two interfaces are offered, but the lines further down list en0 alone: the container
        // bridge is no address to share.
        services.lanInterfaces = [] {
            return LanInterfaces { { u"en0"_s, { u"10.0.0.7"_s } }, { u"docker0"_s, { u"172.17.0.1"_s } } };
        };
        container->notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
            config.mixedPort = 7890;
            return config;
        });
        auto *card = new ClassicLanSharing(std::make_shared<const DashboardServices>(services), window.get());
        card->show();
        EXPECT_EQ(card->switchTile()->supportingText(), u"Sharing is off"_s);
        EXPECT_TRUE(card->lines().isEmpty());

        // Clicking the switch writes the setting through to the configuration. While disconnected
        // the card gives a hint instead of addresses, because only a connection makes them usable.
        card->findChild<material::Switch *>()->click();
        EXPECT_TRUE(container->read(patchClashConfigProvider).allowLan);
        EXPECT_EQ(card->switchTile()->supportingText(), u"Use on trusted networks only"_s);
        EXPECT_EQ(card->lines(), QStringList { u"Connect Melvora before sharing"_s });

        setConnected(true);
        EXPECT_EQ(card->lines(), QStringList { u"en0 · 10.0.0.7:7890"_s });
        // Copies address and port only; the interface name in the line is there for the reader.
        card->copyEntry(0);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), u"10.0.0.7:7890"_s);

        // Port 0 means there is nothing to connect to, so no entry is built, and the card reports
        // no address although the interfaces are unchanged.
        container->notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
            config.mixedPort = 0;
            return config;
        });
        EXPECT_EQ(card->lines(), QStringList { u"No LAN address found"_s });

        // Switching off clears the lines even though the connection is still up.
        card->findChild<material::Switch *>()->click();
        EXPECT_FALSE(container->read(patchClashConfigProvider).allowLan);
        EXPECT_TRUE(card->lines().isEmpty());
    }

    TEST_F(DashboardCardsTest, DashboardColumnsAndCardOrderIgnoreTheStoredList)
    {
        build();
        auto *view = new DashboardView(services, window.get());
        view->show();
        const QList<DashboardWidget> order {
            DashboardWidget::melvoraAccount,
            DashboardWidget::connectButton,
            DashboardWidget::currentRoute,
            DashboardWidget::outboundMode,
            DashboardWidget::trafficUsage,
            DashboardWidget::networkSpeed,
        };
        EXPECT_EQ(view->cards(), order);
        ASSERT_EQ(view->grid()->items().size(), order.size());
        // The width in the provider decides the columns, not the size of the view, which is not
        // touched here. 1120 and 1121 mark an edge: 1120 still gives 16 columns, one more gives
        // 20.
        for (const auto &[width, columns] : { std::pair { 300.0, 8 }, { 600.0, 12 }, { 1120.0, 16 }, { 1121.0, 20 } }) {
            container->notifier(viewSizeProvider).setValue(QSizeF(width, 800));
            EXPECT_EQ(view->grid()->crossAxisCount(), columns) << width;
        }
        // The stored list names a single card that the page does not even show. Cards and grid
        // must stay exactly as they were.
        container->notifier(appSettingProvider).update([](AppSettingProps props) {
            props.dashboardWidgets = SharedList<DashboardWidget>({ DashboardWidget::memoryInfo });
            return props;
        });
        EXPECT_EQ(view->cards(), order);
        EXPECT_EQ(view->grid()->items().size(), order.size());
        EXPECT_EQ(view->scrollArea()->widget()->layout()->contentsMargins().bottom(), 88);
    }
}

namespace
{
    TEST_F(DashboardCardsTest, ScreenshotsLightAndDark)
    {
        // The images are written for viewing and compared with nothing; the test fails only if the
        // page cannot be grabbed or saved.
        for (const auto brightness : { material::Brightness::light, material::Brightness::dark }) {
            const bool dark = brightness == material::Brightness::dark;
            material::Theme::instance().setBrightness(brightness);
            build();
            setConnected(true);
            setRoute(u"🇯🇵 Tokyo 【3x】"_s);
            container->notifier(viewSizeProvider).setValue(QSizeF(1000, 900));
            // The remainders 7 and 5 make the two directions rise and fall out of step, so the
            // chart has a shape: upload runs from 0 to 240 KB/s and download from 0 to 1200 KB/s.
            // The series is fixed, so each run draws the same curve.
            for (int i = 0; i < 30; ++i)
                container->notifier(trafficsProvider).addTraffic({ 1024.0 * (i % 7) * 40, 1024.0 * (i % 5) * 300 });
            container->notifier(totalTrafficProvider).setValue({ 3.5 * 1024 * 1024, 48.0 * 1024 * 1024 });
            auto *view = new DashboardView(services, window.get());
            view->resize(1000, 900);
            view->show();
            QCoreApplication::processEvents();
            const QImage image = view->grab().toImage();
            EXPECT_FALSE(image.isNull());
            const QString dir = QString::fromUtf8(MELVORA_TEST_ARTIFACTS_DIR);
            EXPECT_TRUE(image.save(dir + (dark ? u"/dashboard-dark.png"_s : u"/dashboard-light.png"_s)));
            // The view reads from the container, so it goes first. The next round builds both
            // afresh in the other brightness.
            delete view;
            container.reset();
        }
        material::Theme::instance().setBrightness(material::Brightness::light);
    }
}

namespace
{
    // Layout faults that could come back: a card's shadow left behind while the
    // page scrolls, and cards stretched far beyond their content.
    TEST_F(DashboardCardsTest, HomeAtTheSmallestWindowMatchesItsReference)
    {
        for (const auto brightness : { material::Brightness::light, material::Brightness::dark }) {
            // Completes the reference names: two scroll positions in two brightnesses make four
            // images, such as home-900x660-top-dark.png.
            const QString suffix = brightness == material::Brightness::dark ? u"-dark.png"_s : u".png"_s;
            SCOPED_TRACE(suffix.toStdString());
            material::Theme::instance().setBrightness(brightness);
            build();
            // A plain name without flag or rate keeps the route card in its simplest form.
            setRoute(u"Tokyo 01"_s);
            // 900 x 660 less the 196-wide side bar.
            container->notifier(viewSizeProvider).setValue(QSizeF(704, 660));
            // The provider and the widget get the same size, so the column count and the actual
            // layout agree as they would in a window.
            auto *view = new DashboardView(services, window.get());
            view->resize(704, 660);
            view->show();
            QCoreApplication::processEvents();

            const QWidget *connect = view->findChild<QWidget *>(u"dashboardTile_connectButton"_s);
            const QWidget *routing = view->findChild<QWidget *>(u"dashboardTile_outboundMode"_s);
            ASSERT_NE(connect, nullptr);
            ASSERT_NE(routing, nullptr);
            // The Routing card stands beside the connect button: no taller than it.
            EXPECT_LE(routing->height(), connect->height());

            QScrollBar *bar = view->scrollArea()->verticalScrollBar();
            // The bottom comes first on purpose: the picture of the top is then taken after
            // scrolling back, where anything left behind by the scroll would show.
            for (const int offset : { bar->maximum(), 0 }) {
                bar->setValue(offset);
                // Lets the scroll and any layout it causes finish before the page is grabbed.
                QCoreApplication::processEvents();
                const QString name = (offset == 0 ? u"home-900x660-top"_s : u"home-900x660-scrolled"_s) + suffix;
                // The comparison returns a description of the difference, so an empty string is a
                // match and anything else becomes the failure message.
                const QString difference = ScreenshotReference::compare(view->grab().toImage(), name);
                EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
            }
            delete view;
            container.reset();
        }
        // The theme is shared by all tests in the process and the loop ends in dark, so light is
        // put back for those that follow.
        material::Theme::instance().setBrightness(material::Brightness::light);
    }
}
