// The account pages: from the account card to the user centre and a new
// password, and to a sign-out; from the side bar to the referral rewards and
// a transfer, and to the announcements, which clear the unread dot; from the
// tools page to the data usage, which reads again when pulled down.

#include <QAbstractButton>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include "DemoPanel.h"
#include "JourneyClient.h"
#include "MainWindow.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "manager/appstate/ShellState.h"
#include "overlays/Notifier.h"
#include "providers/StateContainer.h"
#include "views/melvora/MelvoraInvitePage.h"
#include "views/melvora/MelvoraNoticePage.h"
#include "views/melvora/MelvoraStatPage.h"
#include "views/shell/SidebarItems.h"

using namespace Qt::StringLiterals;

namespace
{
    /// Every snack-bar message the window shows from now on.
    struct AccountToasts
    {
        // Construct it once the window exists and before the action whose message is expected, as
        // earlier messages are not caught. The connection stores this object's address, so a copy
        // would receive nothing.
        explicit AccountToasts(const JourneyClient &client)
        {
            QObject::connect(material::Notifier::of(client.window()), &material::Notifier::messageShown,
                client.window(), [this](const QString &text) { shown.append(text); });
        }
        // Waits for a message with exactly this text. One that was recorded before the call also
        // counts, so the result says nothing about order.
        bool saw(const QString &text) const
        {
            return TestWait::until([&] { return shown.contains(text); });
        }
        // Grows for the whole journey and is never cleared.
        QStringList shown;
    };

    TEST(AccountJourneys, accountCardOpensTheUserCentreWhichChangesThePassword)
    {
        JourneySteps steps("account card to a new password");
        DemoPanel &panel = JourneyWorld::panel();
        // The panel is obtained from JourneyWorld and not created here, so the password is put
        // back even when an assertion ends the test early. Declared before the client, the guard
        // runs after the client is destroyed.
        const auto restore = qScopeGuard([&panel] { panel.restorePassword(); });
        JourneyMachine machine;
        JourneyClient client(machine);
        // A fatal failure inside a helper only returns from that helper; this wrapper makes it end
        // the test too.
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        AccountToasts toasts(client);

        JOURNEY_STEP(steps, "the account card on the tools page");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        QWidget *card = client.shown(u"melvoraAccountCard"_s);
        ASSERT_NE(card, nullptr);
        // The number may appear later than the card, so it is waited for.
        EXPECT_TRUE(TestWait::until([&] { return client.isShown(u"accountRemainNumber"_s); }));

        JOURNEY_STEP(steps, "the card opens the user centre over the page area");
        // Clicks the horizontal centre, 20 pixels above the bottom edge: a card of 300 by 120 is
        // hit at (150, 100). The card must be taller than 20 pixels for the point to lie inside.
        ASSERT_NO_FATAL_FAILURE(client.click(card, QPoint(card->width() / 2, card->height() - 20)));
        ASSERT_NE(client.shown(u"melvoraUserCenterPage"_s), nullptr);
        EXPECT_EQ(client.container().read(contentOverlayProvider), ContentOverlay::userCenter);

        JOURNEY_STEP(steps, "change password");
        // Contains a space, which has to survive the fields and the request for the check against
        // the panel to pass.
        const QString fresh = u"journey-pass 1"_s;
        ASSERT_NO_FATAL_FAILURE(client.click(u"userCenterChangePassword"_s));
        ASSERT_NO_FATAL_FAILURE(client.type(u"currentPasswordField"_s, QString::fromLatin1(DemoPanel::password)));
        ASSERT_NO_FATAL_FAILURE(client.type(u"newPasswordField"_s, fresh));
        ASSERT_NO_FATAL_FAILURE(client.type(u"confirmPasswordField"_s, fresh));
        ASSERT_NO_FATAL_FAILURE(client.click(u"changePasswordConfirmButton"_s));
        EXPECT_TRUE(toasts.saw(AppLocalizations::current().mvPasswordChanged()));
        // The message shows only what the client believes; this asks the service's side.
        EXPECT_TRUE(panel.passwordMatches(fresh));
        // The new password must not turn up in the client's log.
        EXPECT_FALSE(client.loggedLineContaining(fresh));

        JOURNEY_STEP(steps, "back closes the overlay");
        ASSERT_NO_FATAL_FAILURE(client.click(u"melAppBarBackButton"_s));
        // Reads the state and not the widget, and waits because the change need not happen within
        // the click.
        EXPECT_TRUE(
            TestWait::until([&] { return client.container().read(contentOverlayProvider) == ContentOverlay::none; }));
    }

    TEST(AccountJourneys, sideBarReferralRewardsTransfersToTheBalance)
    {
        JourneySteps steps("referral rewards transfer");
        DemoPanel &panel = JourneyWorld::panel();
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        AccountToasts toasts(client);

        JOURNEY_STEP(steps, "Referral rewards in the side bar");
        ASSERT_NO_FATAL_FAILURE(client.click(u"referralLink"_s));
        auto *page = client.shown<MelvoraInvitePage>(u"melvoraInvitePage"_s);
        ASSERT_NE(page, nullptr);
        // The transfer needs a loaded page with something to transfer, so both are awaited before
        // going on.
        ASSERT_TRUE(TestWait::until([&] { return !page->isLoading() && page->available() > 0; }));
        EXPECT_FALSE(panel.inviteCodes().isEmpty());
        EXPECT_TRUE(page->referralLink().contains(u"code="_s + panel.inviteCodes().first()));

        JOURNEY_STEP(steps, "transfer 12.5 to the balance");
        // Noted before the transfer so the checks compare differences and do not depend on the
        // starting amounts.
        const qint64 commission = panel.commissionCents();
        const qint64 balance = panel.balanceCents();
        ASSERT_NO_FATAL_FAILURE(client.click(u"inviteTransferButton"_s));
        ASSERT_NO_FATAL_FAILURE(client.type(u"transferAmountField"_s, u"12.5"_s));
        ASSERT_NO_FATAL_FAILURE(client.click(u"transferConfirmButton"_s));
        EXPECT_TRUE(toasts.saw(AppLocalizations::current().mvTransferredToBalance()));
        // Amounts are in cents, so 12.5 becomes 1250, taken from the commission and added to the
        // balance. The message seen above means the request has been answered.
        EXPECT_EQ(panel.commissionCents(), commission - 1250);
        EXPECT_EQ(panel.balanceCents(), balance + 1250);
        // The page has to catch up with the new amount by itself, hence the wait.
        EXPECT_TRUE(TestWait::until([&] { return page->available() == commission - 1250; }));
    }

    TEST(AccountJourneys, sideBarAnnouncementsClearTheUnreadDot)
    {
        JourneySteps steps("announcements clear the dot");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signIn());

        JOURNEY_STEP(steps, "yesterday's notice is unread");
        auto *link = client.shown<SidebarLink>(u"announcementsLink"_s);
        ASSERT_NE(link, nullptr);
        // The dot must be seen first, or its absence later would prove nothing.
        EXPECT_TRUE(TestWait::until([&] { return link->showsBadge(); })) << "no unread dot";

        JOURNEY_STEP(steps, "open the announcements");
        ASSERT_NO_FATAL_FAILURE(client.click(link));
        auto *page = client.shown<MelvoraNoticePage>(u"melvoraNoticePage"_s);
        ASSERT_NE(page, nullptr);
        // The page exists before its notices are loaded, so the number is awaited.
        EXPECT_TRUE(TestWait::until([&] { return page->notices().size() == 3; }));
        EXPECT_NE(client.shown(u"noticeCard"_s), nullptr);
        // Opening the page is enough to clear the dot; no single notice is clicked.
        EXPECT_TRUE(TestWait::until([&] { return !link->showsBadge(); })) << "the dot stays";
        // The id of the seen notice is stored as text, so it is compared with "7" and not with a
        // number. The failure message prints the stored value, or "none" if nothing was stored.
        EXPECT_TRUE(TestWait::until([&] { return client.storedPreference(u"melvora_notice_seen_id"_s) == u"7"_s; }))
            << client.storedPreference(u"melvora_notice_seen_id"_s).value_or(u"none"_s).toStdString();
    }

    TEST(AccountJourneys, dataUsageReadsAgainWhenPulledAndTheUserCentreSignsOut)
    {
        JourneySteps steps("data usage, then the user centre's sign-out");
        DemoPanel &panel = JourneyWorld::panel();
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());

        JOURNEY_STEP(steps, "Data usage on the tools page");
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::tools));
        ASSERT_NO_FATAL_FAILURE(client.click(u"toolsEntry_dataUsage"_s));
        auto *stats = client.shown<MelvoraStatPage>(u"melvoraStatPage"_s);
        ASSERT_NE(stats, nullptr);
        // Both conditions matter: the number of rows alone does not show that loading has ended.
        ASSERT_TRUE(TestWait::until([&] { return !stats->isLoading() && stats->logs().size() == 7; }));
        EXPECT_NE(client.shown(u"statTotal"_s), nullptr);
        EXPECT_NE(client.shown(u"statRow"_s), nullptr);

        JOURNEY_STEP(steps, "pulled down, the list is read again");
        // Opening the page has already caused requests, so the count is taken now and the pull
        // must add one to it.
        const int reads = panel.requestCount(u"/user/stat/getTrafficLog"_s);
        ASSERT_NO_FATAL_FAILURE(client.pullDown(u"statList"_s));
        EXPECT_TRUE(TestWait::until([&] { return panel.requestCount(u"/user/stat/getTrafficLog"_s) == reads + 1; }));
        // Lets the second load finish before the journey leaves the page.
        EXPECT_TRUE(TestWait::until([&] { return !stats->isLoading() && client.isShown(u"statTotal"_s); }));

        JOURNEY_STEP(steps, "back to the tools page");
        ASSERT_NO_FATAL_FAILURE(client.click(u"melAppBarBackButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"melvoraStatPage"_s); }));

        JOURNEY_STEP(steps, "the account card opens the user centre");
        ASSERT_NO_FATAL_FAILURE(client.openUserCentre());
        // Makes sure that there is a profile to remove; otherwise the check after the sign-out
        // would pass without testing anything.
        ASSERT_EQ(client.profileFiles().size(), 1);

        JOURNEY_STEP(steps, "Sign out, confirmed");
        ASSERT_NO_FATAL_FAILURE(client.click(u"userCenterSignOut"_s));
        // Signing out takes a second click on the confirm button.
        ASSERT_NO_FATAL_FAILURE(client.click(u"userCenterSignOutConfirmButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }))
            << client.gatePage().toStdString();
        // Waited for separately, as the files may go later than the sign-in page appears.
        EXPECT_TRUE(TestWait::until([&] { return client.profileFiles().isEmpty(); }))
            << "the service's profile outlived the sign-out";
        // Checked without waiting: by now the token must already be gone from storage.
        EXPECT_FALSE(client.storedToken().has_value());
        // The user centre was open as an overlay and must not stay over the sign-in page.
        EXPECT_EQ(client.container().read(contentOverlayProvider), ContentOverlay::none);
    }
}
