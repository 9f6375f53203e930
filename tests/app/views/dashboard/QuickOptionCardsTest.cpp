/*
 * Drives the quick option cards with real clicks and taps and checks the two things they offer: a
 * switch that asks to change a transport, and a sheet with its settings. The fixture's transport
 * actions record each request, may refuse it, and otherwise write to the container. The tests then
 * compare the recorded calls, the container state and what the widgets show. Transports must be
 * built before a card is placed, because the card gets a copy of the services.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

#include "DashboardTestSupport.h"
#include "Wait.h"
#include "controls/Switch.h"
#include "controls/TextLabel.h"
#include "providers/SettingsState.h"
#include "views/config/NetworkListView.h"
#include "views/dashboard/DashboardView.h"
#include "views/dashboard/QuickOptionCards.h"
#include "widgets/AdaptiveSheet.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;

namespace
{
    class QuickOptionCardsTest : public DashboardFixture
    {
    protected:
        /// Builds the container with TUN and the system proxy as given, and
        /// transport switches that keep at least one of the two on, as the
        /// setup action does.
        void buildTransports(bool tun, bool systemProxy)
        {
            // gVisor is the starting stack, so a test that picks another one can see the write.
            PatchClashConfig config;
            config.tun.enable = tun;
            config.tun.stack = TunStack::gvisor;
            NetworkProps network;
            network.systemProxy = systemProxy;
            build({ patchClashConfigProvider.overrideWithValue(config),
                networkSettingProvider.overrideWithValue(network) });
            services.setEnhancedByUser = [this](bool on) {
                // Recorded before the check, so a refused request shows up in the list too.
                transportCalls.append(u"tun %1"_s.arg(on));
                // With TUN on and the proxy off, a request to turn TUN off returns false here and
                // leaves the config as it was.
                if (!on && !container->read(networkSettingProvider).systemProxy)
                    return false;
                container->notifier(patchClashConfigProvider).update([on](PatchClashConfig next) {
                    next.tun.enable = on;
                    return next;
                });
                return true;
            };
            services.setSystemProxyByUser = [this](bool on) {
                transportCalls.append(u"proxy %1"_s.arg(on));
                // The mirror of the TUN rule: the proxy cannot go off while TUN is off. The state
                // is read at call time, so earlier changes count.
                if (!on && !container->read(patchClashConfigProvider).tun.enable)
                    return false;
                container->notifier(networkSettingProvider).update([on](NetworkProps next) {
                    next.systemProxy = on;
                    return next;
                });
                return true;
            };
        }

        /// The card's tile as the dashboard makes it, placed in the window.
        QuickOptionCard *place(DashboardWidget widget)
        {
            // Copies the services as they stand now; callbacks assigned later would not reach the
            // tile.
            auto *tile = makeDashboardTile(std::make_shared<const DashboardServices>(services), widget);
            auto *layout = new QVBoxLayout(window.get());
            layout->addWidget(tile);
            layout->addStretch(1);
            EXPECT_TRUE(TestWait::until([tile] { return tile->isVisible() && tile->width() > 0; }));
            // Null when the widget's tile is not a quick option card, which callers can assert on.
            return qobject_cast<QuickOptionCard *>(tile);
        }

        /// Clicks the deepest widget under `at` in `top`, as a pointer would.
        static void clickAt(QWidget *top, QPoint at)
        {
            // Gives null where no child covers the point; the click then goes to the top widget
            // itself.
            QWidget *target = top->childAt(at);
            if (!target)
                target = top;
            // The event needs the point in the target's own coordinates, not those of the top
            // widget.
            QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(top, at));
        }

        // Waits until a sheet in the window is visible and returns it. Hidden sheets are passed
        // over, and on a timeout the expectation fails and the result is null, so callers assert
        // before using it.
        AdaptiveSheetScaffold *shownSheet() const
        {
            AdaptiveSheetScaffold *found = nullptr;
            EXPECT_TRUE(TestWait::until([&] {
                for (auto *sheet : window->findChildren<AdaptiveSheetScaffold *>()) {
                    if (sheet->isVisible())
                        found = sheet;
                }
                return found != nullptr;
            }));
            return found;
        }

        /// The sheet's setting rows, top to bottom.
        static QStringList rowNames(const AdaptiveSheetScaffold *sheet)
        {
            QList<NetworkSettingItem *> rows = sheet->findChildren<NetworkSettingItem *>();
            // findChildren follows the object tree, which need not match the screen, so the rows
            // are sorted by their y position within the sheet.
            std::sort(rows.begin(), rows.end(), [sheet](QWidget *a, QWidget *b) {
                return a->mapTo(sheet, QPoint()).y() < b->mapTo(sheet, QPoint()).y();
            });
            QStringList names;
            for (QWidget *row : rows) {
                // Hidden rows are left out, so the result is what a user would see.
                if (row->isVisible())
                    names.append(row->objectName());
            }
            return names;
        }

        // Requests in order, as "tun 0" or "proxy 1", refused ones included. It lasts for the
        // whole test, so a loop over cases has to clear it if calls are expected.
        QStringList transportCalls;
    };

    // A card, with the title and the object names of the visible rows its sheet must show from top
    // to bottom.
    struct SheetCase
    {
        const char *name;
        DashboardWidget widget;
        QString title;
        QStringList rows;
    };

    TEST_F(QuickOptionCardsTest, EachCardsSheetHoldsItsSettingRowsInOrder)
    {
        const SheetCase cases[] = {
            { "tun", DashboardWidget::tunButton, u"TUN"_s,
                { u"tunItem"_s, u"autoSetSystemDnsItem"_s, u"tunStackItem"_s } },
            { "system_proxy", DashboardWidget::systemProxyButton, u"System proxy"_s,
                { u"systemProxyItem"_s, u"bypassDomainItem"_s } },
            { "vpn", DashboardWidget::vpnButton, u"VPN"_s,
                { u"vpnItem"_s, u"vpnSystemProxyItem"_s, u"tunStackItem"_s } },
        };
        for (const SheetCase &c : cases) {
            SCOPED_TRACE(c.name);
            window = std::make_unique<QWidget>();
            window->resize(900, 660);
            window->show();
            buildTransports(true, true);
            QuickOptionCard *card = place(c.widget);
            ASSERT_NE(card, nullptr);
            // A tap on the card away from the switch opens the sheet.
            clickAt(card, QPoint(24, card->height() / 2));
            AdaptiveSheetScaffold *sheet = shownSheet();
            ASSERT_NE(sheet, nullptr);
            auto *title = sheet->findChild<material::TextLabel *>(u"sheetTitleLabel"_s);
            ASSERT_NE(title, nullptr);
            EXPECT_EQ(title->text(), c.title);
            EXPECT_EQ(rowNames(sheet), c.rows);
            // The click must open the sheet without also reaching the switch.
            EXPECT_TRUE(transportCalls.isEmpty());
            // Removes the card and its sheet before the next round replaces the container, and
            // keeps shownSheet() from finding an old sheet.
            window.reset();
        }
    }

    TEST_F(QuickOptionCardsTest, TunSheetsStackChoiceWritesTheConfig)
    {
        buildTransports(true, true);
        QuickOptionCard *card = place(DashboardWidget::tunButton);
        card->openSheet();
        AdaptiveSheetScaffold *sheet = shownSheet();
        ASSERT_NE(sheet, nullptr);
        auto *stack = sheet->findChild<ListItem *>(u"tunStackOptionsItem"_s);
        ASSERT_NE(stack, nullptr);
        // Opens the options dialog, which is then awaited below.
        stack->tap();
        QWidget *mixed = nullptr;
        ASSERT_TRUE(TestWait::until([&] {
            // Searches again on each poll, since the dialog may not exist yet, and takes the row
            // from a visible dialog only.
            for (auto *dialog : window->findChildren<QWidget *>(u"optionsDialog"_s)) {
                if (dialog->isVisible())
                    mixed = dialog->findChild<ListItem *>(u"optionRow2"_s);
            }
            return mixed != nullptr;
        }));
        // The pointer was kept as a plain QWidget, so it is cast back to reach tap().
        qobject_cast<ListItem *>(mixed)->tap();
        EXPECT_TRUE(
            TestWait::until([this] { return container->read(patchClashConfigProvider).tun.stack == TunStack::mixed; }));
        // The row shows the new stack; the switches are untouched.
        EXPECT_TRUE(TestWait::until([&] {
            // Looked up afresh on each poll, so the check still holds if the row is replaced when
            // the config changes.
            auto *row = sheet->findChild<ListItem *>(u"tunStackOptionsItem"_s);
            if (!row)
                return false;
            for (auto *label : row->findChildren<QLabel *>()) {
                if (label->text() == u"mixed"_s)
                    return true;
            }
            return false;
        }));
        EXPECT_TRUE(container->read(patchClashConfigProvider).tun.enable);
        EXPECT_TRUE(transportCalls.isEmpty());
    }

    // The starting transports, the one request a click must make, and the switch position expected
    // once the action has answered.
    struct SwitchCase
    {
        const char *name;
        DashboardWidget widget;
        bool tun;
        bool systemProxy;
        QString call;
        bool shownAfter;
    };

    TEST_F(QuickOptionCardsTest, SwitchOnlyTogglesAndShowsWhatTheActionLeaves)
    {
        // In tun_off_refused the click asks for "tun 0", the action returns false because the
        // proxy is off, and the switch must be on again. In proxy_on TUN is already on, but
        // turning a transport on is never refused, so the switch stays on.
        const SwitchCase cases[] = {
            // The other transport is on: the switch turns off.
            { "tun_off_allowed", DashboardWidget::tunButton, true, true, u"tun 0"_s, false },
            // Turning off the last transport is refused and the switch stays on.
            { "tun_off_refused", DashboardWidget::tunButton, true, false, u"tun 0"_s, true },
            { "proxy_off_refused", DashboardWidget::systemProxyButton, false, true, u"proxy 0"_s, true },
            { "proxy_on", DashboardWidget::systemProxyButton, true, false, u"proxy 1"_s, true },
        };
        for (const SwitchCase &c : cases) {
            SCOPED_TRACE(c.name);
            window = std::make_unique<QWidget>();
            window->resize(600, 400);
            window->show();
            // The cases share one fixture, so the calls of the previous case would otherwise fail
            // the exact comparison below.
            transportCalls.clear();
            buildTransports(c.tun, c.systemProxy);
            QuickOptionCard *card = place(c.widget);
            material::Switch *toggle = card->toggle();
            // The click goes straight to the switch, so the rest of the card gets no press of its
            // own.
            QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
            // The whole list is compared, so a second request, such as one sent while a refused
            // switch moves back, would fail too.
            EXPECT_EQ(transportCalls, QStringList { c.call });
            // Read right after the click without waiting, so the switch must have settled by the
            // time the click returns.
            EXPECT_EQ(toggle->isChecked(), c.shownAfter);
            // Only the switch: no sheet opens.
            for (auto *sheet : window->findChildren<AdaptiveSheetScaffold *>())
                EXPECT_FALSE(sheet->isVisible());
            // Destroys the card while the container its services point to still exists; the next
            // case replaces that container.
            window.reset();
        }
    }
}
