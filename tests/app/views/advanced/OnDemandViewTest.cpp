/*
 * Checks the on-demand page, which keeps a list of excluded SSIDs and handles the location
 * permission needed to read Wi-Fi names. The OnDemandLogic tests cover the list rules as plain
 * functions, without a view. The view tests then go through the page's handlers and read the
 * outcome from excludeSSIDsProvider or from the visible widgets, polling where the result arrives
 * later. Dialog answers are set on h.ui before the call that asks, and FakeWifi stands in for the
 * platform's permission channel.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "AdvancedTestSupport.h"
#include "RunTask.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "views/advanced/OnDemandLogic.h"
#include "views/advanced/OnDemandView.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The shell's Wi-Fi channel: answers a request with `answer`.
    class FakeWifi final : public WifiNameService
    {
    public:
        // Succeeds with no name, which is a different result from a ChannelError.
        QCoro::Task<tl::expected<std::optional<QString>, ChannelError>> getSsid() override
        {
            co_return std::optional<QString>();
        }
        // Gives the same answer as a request but leaves the counter alone, so requests counts
        // calls to requestPermission and nothing else.
        QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> checkPermission() override
        {
            WifiSsidPermission copy = answer;
            co_return copy;
        }
        QCoro::Task<tl::expected<WifiSsidPermission, ChannelError>> requestPermission() override
        {
            ++requests;
            WifiSsidPermission copy = answer;
            co_return copy;
        }

        // Both permission methods return this value; a test sets it before starting the flow.
        WifiSsidPermission answer = WifiSsidPermission::granted;
        int requests = 0;
    };

    // The third argument is the name being edited, or nullopt when a name is being added. The
    // result is the error text, or nullopt when the name is accepted.
    TEST(OnDemandLogic, ValidatesEmptyAndDuplicateNames)
    {
        const AppLocalizations texts = AppLocalizations::load(Locale(u"en"_s));
        const QStringList list { u"home"_s, u"office"_s };
        EXPECT_EQ(OnDemandLogic::validate(list, QString(), std::nullopt), texts.emptyTip(u"SSID"_s));
        EXPECT_EQ(OnDemandLogic::validate(list, u"home"_s, std::nullopt), texts.existsTip(u"SSID"_s));
        EXPECT_EQ(OnDemandLogic::validate(list, u"home"_s, u"home"_s), std::nullopt) << "the edited one itself";
        // Renaming home to office clashes with another entry, so the exemption for the edited name
        // does not apply.
        EXPECT_EQ(OnDemandLogic::validate(list, u"office"_s, u"home"_s), texts.existsTip(u"SSID"_s));
        EXPECT_EQ(OnDemandLogic::validate(list, u"   "_s, std::nullopt), std::nullopt) << "blanks are a name";
        EXPECT_EQ(OnDemandLogic::validate(list, u" home "_s, std::nullopt), std::nullopt) << "not trimmed";
    }

    // An edit removes the old name and appends the new one, so it changes the position as well as
    // the text.
    TEST(OnDemandLogic, AddsAtTheEndAndAnEditMovesThere)
    {
        const QStringList list { u"a"_s, u"b"_s, u"c"_s };
        EXPECT_EQ(
            OnDemandLogic::addOrUpdate(list, std::nullopt, u"d"_s), QStringList({ u"a"_s, u"b"_s, u"c"_s, u"d"_s }));
        // With a replaced by z, [a, b, c] first loses a and then gains z at the end: [b, c, z].
        EXPECT_EQ(OnDemandLogic::addOrUpdate(list, u"a"_s, u"z"_s), QStringList({ u"b"_s, u"c"_s, u"z"_s }));
        // nullopt means there is nothing to write, so a caller can skip the store; it is not the
        // same as an empty list.
        EXPECT_EQ(OnDemandLogic::addOrUpdate(list, u"a"_s, u"a"_s), std::nullopt) << "unchanged: nothing stored";
        EXPECT_EQ(OnDemandLogic::addOrUpdate({ u"a"_s, u"b"_s, u"a"_s }, std::nullopt, u"c"_s),
            QStringList({ u"a"_s, u"b"_s, u"c"_s }))
            << "duplicates collapse into their first place";
    }

    TEST(OnDemandLogic, ReordersSelectsAllAndDeletes)
    {
        const QStringList list { u"a"_s, u"b"_s, u"c"_s };
        // The target counts positions in the list before the move. Moving 0 to 3 means the gap
        // after c: taking a out leaves [b, c], and a then lands at index 2.
        EXPECT_EQ(OnDemandLogic::reorder(list, 0, 3), QStringList({ u"b"_s, u"c"_s, u"a"_s }));
        // Moving towards the front needs no such shift: c is taken from index 2 and inserted at 0.
        EXPECT_EQ(OnDemandLogic::reorder(list, 2, 0), QStringList({ u"c"_s, u"a"_s, u"b"_s }));
        EXPECT_EQ(OnDemandLogic::reorder(list, 5, 0), list) << "an index outside the list changes nothing";
        const QSet<QString> two { u"a"_s, u"b"_s };
        // A partial selection is completed first, from two names to three; a press clears only
        // when every name is already selected.
        const QSet<QString> all = OnDemandLogic::selectAll(list, two);
        EXPECT_EQ(all, QSet<QString>({ u"a"_s, u"b"_s, u"c"_s }));
        EXPECT_TRUE(OnDemandLogic::selectAll(list, all).isEmpty()) << "a second press clears";
        EXPECT_EQ(OnDemandLogic::withoutSelected(list, { u"a"_s, u"c"_s }), QStringList({ u"b"_s }));
    }

    // Puts an OnDemandView on the shared harness, with a fake Wi-Fi service that the tests can
    // steer and inspect.
    class OnDemandViewTest : public AdvancedPageTest
    {
    protected:
        void SetUp() override
        {
            AdvancedPageTest::SetUp();
            view = new OnDemandView(*h.container, &wifi, h.ui, window.get());
            view->resize(600, 700);
            view->show();
        }

        // Writes the provider directly, past the dialog and its validation, to start a test from a
        // known list.
        void setList(const QStringList &list)
        {
            h.container->notifier(excludeSSIDsProvider).setValue(SharedTextList(list));
        }
        [[nodiscard]] QStringList list() const { return *h.container->read(excludeSSIDsProvider); }
        // isVisibleTo asks whether the widget would show if the view did, so the state of the
        // window has no influence. A widget that does not exist counts as not shown.
        [[nodiscard]] bool shows(const QString &name) const
        {
            auto *widget = view->findChild<QWidget *>(name);
            return widget && widget->isVisibleTo(view);
        }

        FakeWifi wifi;
        OnDemandView *view = nullptr;
    };

    // Each step sets the dialog's answer, calls the handler and then looks at the stored list,
    // which carries over from one step to the next.
    TEST_F(OnDemandViewTest, AddEditAndRefusalsGoThroughTheDialog)
    {
        EXPECT_TRUE(TestWait::until([&] { return shows(u"ssidsEmptyStatus"_s); }));
        h.ui.dialogAnswer = u"home"_s;
        view->handleAddOrUpdate(std::nullopt);
        // The handler asks through a dialog and may finish after it returns, so the stored list is
        // polled rather than read at once.
        ASSERT_TRUE(TestWait::until([&] { return list() == QStringList({ u"home"_s }); }));
        h.ui.dialogAnswer = u"office"_s;
        view->handleAddOrUpdate(std::nullopt);
        ASSERT_TRUE(TestWait::until([&] { return list().size() == 2; }));
        h.ui.dialogAnswer = u"office"_s;
        view->handleAddOrUpdate(std::nullopt);
        // A refusal leaves no change to wait for, so pending events are run once and the list must
        // still be the same.
        QCoreApplication::processEvents();
        EXPECT_EQ(list(), QStringList({ u"home"_s, u"office"_s })) << "a duplicate is refused";

        h.ui.dialogAnswer = u"cafe"_s;
        // Replacing home in [home, office] removes it and appends cafe, hence [office, cafe].
        view->handleAddOrUpdate(u"home"_s);
        EXPECT_TRUE(TestWait::until([&] {
            return list() == QStringList({ u"office"_s, u"cafe"_s });
        })) << list().join(u',').toStdString();
        // An invalid QVariant stands for a dialog closed without a value.
        h.ui.dialogAnswer = QVariant();
        view->handleAddOrUpdate(u"office"_s);
        QCoreApplication::processEvents();
        EXPECT_EQ(list(), QStringList({ u"office"_s, u"cafe"_s })) << "a dismissed dialog changes nothing";
        // Row names count from zero, so ssidRow1 is the second of the two entries.
        EXPECT_TRUE(TestWait::until([&] { return shows(u"ssidRow1"_s); }));
    }

    // Covers the page's two modes: with nothing selected it offers Add, and with a selection it
    // offers Select all in its place.
    TEST_F(OnDemandViewTest, SelectAllTogglesAndDeleteRemovesTheSelection)
    {
        setList({ u"a"_s, u"b"_s, u"c"_s });
        ASSERT_TRUE(TestWait::until([&] { return shows(u"ssidRow2"_s) && shows(u"ssidAddButton"_s); }));
        view->toggleSelection(u"a"_s);
        view->toggleSelection(u"c"_s);
        EXPECT_TRUE(TestWait::until([&] { return shows(u"ssidSelectAllButton"_s) && !shows(u"ssidAddButton"_s); }));
        // Two of three names are selected here, so the first press completes the selection and the
        // second one clears it.
        view->handleSelectAll();
        EXPECT_EQ(view->selection().size(), 3);
        view->handleSelectAll();
        EXPECT_TRUE(view->selection().isEmpty());
        EXPECT_TRUE(TestWait::until([&] { return shows(u"ssidAddButton"_s); })) << "Add shows again";

        // The selection has to be made again because the second press above emptied it.
        view->toggleSelection(u"a"_s);
        view->toggleSelection(u"c"_s);
        view->handleDelete();
        EXPECT_EQ(list(), QStringList({ u"b"_s }));
        EXPECT_TRUE(view->selection().isEmpty());
        EXPECT_TRUE(h.ui.messages.isEmpty()) << "deleting does not ask";

        setList({ u"a"_s, u"b"_s, u"c"_s });
        // Index 3 equals the list's size and means behind the last entry, so a moves to the end.
        view->handleReorder(0, 3);
        EXPECT_EQ(list(), QStringList({ u"b"_s, u"c"_s, u"a"_s }));
    }

    // Each case gives the stored permission, the answer the platform would give, and then the
    // expected number of requests, the dialog and the stored result.
    TEST_F(OnDemandViewTest, PermissionFlowsFollowTheState)
    {
        const struct
        {
            const char *name;
            WifiSsidPermission state;
            WifiSsidPermission answer;
            int requests;
            QString shownTitle;
            // Checked just for cases with a shownTitle; the loop moves on before it when no dialog
            // is expected.
            bool cancelable;
            WifiSsidPermission after;
        } cases[] = {
            { "granted: nothing", WifiSsidPermission::granted, WifiSsidPermission::granted, 0, QString(), true,
                WifiSsidPermission::granted },
            { "denied, then granted", WifiSsidPermission::denied, WifiSsidPermission::granted, 1, QString(), true,
                WifiSsidPermission::granted },
            { "denied again: the dialog", WifiSsidPermission::denied, WifiSsidPermission::denied, 1,
                texts.locationPermissionRequired(), true, WifiSsidPermission::denied },
            { "permanently denied: the guide, no request", WifiSsidPermission::permanentlyDenied,
                WifiSsidPermission::granted, 0, texts.locationPermissionRequired(), false,
                WifiSsidPermission::permanentlyDenied },
        };
        for (const auto &c : cases) {
            // The flow starts from the permission stored in the provider. In the last case that is
            // permanentlyDenied while the fake would answer granted, so an unwanted request would
            // show in the stored result as well as in the counter.
            h.container->notifier(locationPermissionsProvider).setValue(c.state);
            wifi.answer = c.answer;
            // The fake and the recorded messages are shared by all cases, so both are reset before
            // each run.
            wifi.requests = 0;
            h.ui.messages.clear();
            runTask(OnDemandLogic::requestLocationPermission(*h.container, wifi, h.ui));
            EXPECT_EQ(wifi.requests, c.requests) << c.name;
            EXPECT_EQ(h.container->read(locationPermissionsProvider), c.after) << c.name;
            if (c.shownTitle.isEmpty()) {
                EXPECT_TRUE(h.ui.messages.isEmpty()) << c.name;
                continue;
            }
            // Stops the test here if no message was recorded, because front() on an empty list is
            // invalid.
            ASSERT_EQ(h.ui.messages.size(), 1) << c.name;
            EXPECT_EQ(h.ui.messages.front().title, c.shownTitle) << c.name;
            EXPECT_EQ(h.ui.messages.front().cancelable, c.cancelable) << c.name;
            if (!c.cancelable)
                EXPECT_TRUE(h.ui.messages.front().message.contains(u"美沃 melvora"_s)) << c.name;
            else
                EXPECT_EQ(h.ui.messages.front().confirmText, texts.go()) << c.name;
        }
        // The last case left permanentlyDenied in the provider, so this is a real change that the
        // page's button has to follow.
        h.container->notifier(locationPermissionsProvider).setValue(WifiSsidPermission::granted);
        EXPECT_TRUE(TestWait::until([&] {
            auto *button = view->findChild<QAbstractButton *>(u"locationPermissionButton"_s);
            return button && button->text() == texts.authorized();
        }));
    }
}
