/*
 * Checks the rows of a NetworkListView together with a SetupAction working on the same harness
 * container. The system proxy and TUN switches call back into the action, which refuses to turn
 * off the last transport and posts a notice instead; the bypass, DNS and VPN rows are checked by
 * the field they write. A test sets the starting state in the container, acts on a row, reads the
 * providers at once, and then polls the view, because the rows follow the container with a delay.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTemporaryDir>

#include <memory>

#include "ActionHarness.h"
#include "NoRouteLoad.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "actions/SetupAction.h"
#include "l10n/AppLocalizations.h"
#include "views/config/NetworkListView.h"
#include "widgets/InputEditorPages.h"
#include "widgets/ListItem.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The network rows on the setup action the dashboard and the tray use.
    class NetworkListViewTest : public WidgetTestSupport::WindowTest
    {
    protected:
        NetworkListViewTest()
            : setup(h.setupDependencies(noRouteLoad, dir.path()))
        {
            texts = AppLocalizations::load(Locale(u"en"_s));
        }

        void SetUp() override
        {
            WidgetTestSupport::WindowTest::SetUp();
            NetworkRowServices rows;
            rows.container = h.container.get();
            // Both callbacks pass the action's return value on to the row and do not decide
            // anything themselves.
            rows.setSystemProxyByUser = [this](bool on) { return setup.setSystemProxyByUser(on); };
            rows.setEnhancedByUser = [this](bool on) { return setup.setEnhancedByUser(on); };
            view = new NetworkListView(rows, window.get());
            view->resize(600, 500);
            view->show();
        }

        // Writes straight to the providers, past the action and its refusal, so a test can start
        // from whichever combination it needs.
        void setTransports(bool systemProxy, bool tun)
        {
            h.container->notifier(networkSettingProvider).update([systemProxy](NetworkProps props) {
                props.systemProxy = systemProxy;
                return props;
            });
            h.container->notifier(patchClashConfigProvider).update([tun](PatchClashConfig config) {
                config.tun.enable = tun;
                return config;
            });
        }

        /// The switch of the row named `name`, once it shows `checked`.
        QAbstractButton *switchOf(const QString &name) const
        {
            ListItem *row = nullptr;
            // Waits only until a visible row exists. The state of its switch is not looked at, so
            // callers that depend on it poll isChecked themselves.
            static_cast<void>(TestWait::until([&] {
                row = nullptr;
                for (ListItem *candidate : view->findChildren<ListItem *>(name)) {
                    if (candidate->isVisibleTo(view))
                        row = candidate;
                }
                return row != nullptr;
            }));
            // Null when no row turned up in time.
            return row ? row->control() : nullptr;
        }

        ActionHarness h;
        QTemporaryDir dir;
        NoRouteLoad noRouteLoad;
        // Declared after h, dir and noRouteLoad, because the constructor builds it from them and
        // members are initialised in the order of their declaration.
        SetupAction setup;
        AppLocalizations texts = AppLocalizations::current();
        NetworkListView *view = nullptr;
    };

    // A transport may be switched off only while the other one is on. With the system proxy on and
    // TUN off, a click on the proxy switch must leave both values as they were and post one
    // notice; with both on, the same click turns the proxy off without a notice.
    TEST_F(NetworkListViewTest, TheLastTransportCannotBeSwitchedOff)
    {
        const struct
        {
            const char *name;
            QString row;
            bool systemProxy;
            bool tun;
            bool refused;
        } cases[] = {
            { "system proxy off without TUN", u"systemProxySwitchItem"_s, true, false, true },
            { "system proxy off with TUN", u"systemProxySwitchItem"_s, true, true, false },
            { "TUN off without the system proxy", u"tunSwitchItem"_s, false, true, true },
            { "TUN off with the system proxy", u"tunSwitchItem"_s, true, true, false },
        };
        for (const auto &c : cases) {
            setTransports(c.systemProxy, c.tun);
            // Notices pile up in the harness across cases, so the list is emptied before each
            // click.
            h.ui.notices.clear();
            QAbstractButton *control = switchOf(c.row);
            ASSERT_NE(control, nullptr) << c.name;
            // The lambda assigns control anew on every poll, so the click below goes to the switch
            // of the current row and not to one that was replaced after setTransports.
            ASSERT_TRUE(TestWait::until([&] { return (control = switchOf(c.row)) && control->isChecked(); })) << c.name;
            control->click();
            // Read directly after the click with no wait, so the action has to have stored or
            // refused the change by the time click returns.
            const bool systemProxy = h.container->read(networkSettingProvider).systemProxy;
            const bool tun = h.container->read(patchClashConfigProvider).tun.enable;
            if (c.refused) {
                EXPECT_EQ(h.ui.notices, QStringList({ texts.mvConnModeNeedOne() })) << c.name;
                EXPECT_EQ(systemProxy, c.systemProxy) << c.name;
                EXPECT_EQ(tun, c.tun) << c.name;
                // The stored value did not change, yet the switch was clicked, so this checks that
                // it ends up showing the stored state.
                EXPECT_TRUE(TestWait::until([&] { return (control = switchOf(c.row)) && control->isChecked(); }))
                    << c.name << ": the switch stays on";
            } else {
                EXPECT_TRUE(h.ui.notices.isEmpty()) << c.name;
                // Looks at the transport this case switches off; the row name tells which of the
                // two it is.
                EXPECT_FALSE(c.row == u"systemProxySwitchItem"_s ? systemProxy : tun) << c.name;
            }
        }
    }

    // Follows the bypass list on its way through the row: the delegate builds an editor from the
    // stored list, the edited result goes back through onChanged, and a new editor must then open
    // on the edited list.
    TEST_F(NetworkListViewTest, TheBypassEditorWritesThroughItsRow)
    {
        // What a tap on the row opens, and where the editor's result goes.
        const auto openOfRow = [this]() -> const OpenDelegate * {
            const OpenDelegate *open = nullptr;
            static_cast<void>(TestWait::until([&] {
                for (ListItem *row : view->findChildren<ListItem *>(u"bypassDomainOpenItem"_s)) {
                    if (row->isVisibleTo(view))
                        open = dynamic_cast<const OpenDelegate *>(row->delegate());
                }
                return open != nullptr;
            }));
            return open;
        };
        // Builds an editor page without showing it and hands it to the caller, who owns it through
        // the unique_ptr. The result is null when the row is missing or its widget is not a
        // ListInputPage.
        const auto editorOfRow = [&]() -> std::unique_ptr<ListInputPage> {
            const OpenDelegate *open = openOfRow();
            return std::unique_ptr<ListInputPage>(open ? qobject_cast<ListInputPage *>(open->widget()) : nullptr);
        };
        const QStringList stored = *h.container->read(networkSettingProvider).bypassDomain;
        // stored.first() is used below and needs at least one entry.
        ASSERT_FALSE(stored.isEmpty());
        std::unique_ptr<ListInputPage> editor = editorOfRow();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->result().toStringList(), stored);

        // The user adds a domain, drops the first and leaves the editor.
        editor->model().put({ u"*.corp.example"_s, QString() });
        // Deleting works on the selection, so the entry is selected first.
        editor->model().toggleSelection(stored.first());
        editor->model().deleteSelected();
        const QStringList edited = editor->result().toStringList();
        // One entry was added and one removed, so the count is unchanged. This also shows that
        // both edits took effect, as either alone would change the size.
        ASSERT_EQ(edited.size(), stored.size());
        // Stands for the editor being closed with a result; until this call nothing has been
        // written to the container.
        openOfRow()->onChanged(editor->result());
        EXPECT_EQ(*h.container->read(networkSettingProvider).bypassDomain, edited);

        // The rebuilt row opens on what is stored; leaving without a list changes nothing.
        EXPECT_TRUE(TestWait::until([&] {
            // Every poll builds a new editor and destroys it again, because an existing page would
            // keep showing the list it was opened with.
            const std::unique_ptr<ListInputPage> again = editorOfRow();
            return again && again->result().toStringList() == edited;
        }));
        // An invalid QVariant is what arrives when the editor is left without a result, and it
        // must not be taken for an empty list.
        openOfRow()->onChanged(QVariant());
        EXPECT_EQ(*h.container->read(networkSettingProvider).bypassDomain, edited);
    }

    TEST_F(NetworkListViewTest, OtherRowsWriteTheirField)
    {
        QAbstractButton *dns = switchOf(u"autoSetSystemDnsSwitchItem"_s);
        ASSERT_NE(dns, nullptr);
        // The test flips whatever value is stored instead of assuming a default.
        const bool before = h.container->read(networkSettingProvider).autoSetSystemDns;
        dns->click();
        EXPECT_EQ(h.container->read(networkSettingProvider).autoSetSystemDns, !before);
        // The switch is looked up again on each poll, because the row may have been rebuilt after
        // the write.
        EXPECT_TRUE(TestWait::until(
            [&] { return (dns = switchOf(u"autoSetSystemDnsSwitchItem"_s)) && dns->isChecked() != before; }));

        // The VPN rows live in the dashboard's sheet, not in this list.
        EXPECT_EQ(view->findChild<NetworkSettingItem *>(u"vpnItem"_s), nullptr);
        // Only the container is filled in, as the VPN row needs neither of the transport callbacks
        // for this tap.
        NetworkRowServices rows;
        rows.container = h.container.get();
        // Built without a parent widget, so the unique_ptr has to delete it.
        const std::unique_ptr<NetworkSettingItem> vpn(vpnItem(rows));
        const bool vpnBefore = h.container->read(vpnSettingProvider).enable;
        vpn->item()->tap();
        EXPECT_EQ(h.container->read(vpnSettingProvider).enable, !vpnBefore);
    }
}
