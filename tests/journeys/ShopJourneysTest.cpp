// Buying a plan: from the side bar's "Buy Plan" and from the no-plan
// banner to a paid order that the orders page lists; a sign-out while the
// payment is awaited; a traffic reset from the user centre's "Restore data",
// reviewed and paid.

#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include "DemoPanel.h"
#include "JourneyClient.h"
#include "MainWindow.h"
#include "enum/Enums.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAuth.h"
#include "models/Profile.h"
#include "overlays/Notifier.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "views/melvora/MelvoraOrdersPage.h"
#include "views/melvora/MelvoraQrCode.h"
#include "views/melvora/MelvoraShopPage.h"
#include "views/proxies/ProxyCardPainter.h"
#include "views/shell/Navigation.h"

using namespace Qt::StringLiterals;

namespace
{
    // Buys plans and a traffic reset in a complete client, while the panel shared through
    // JourneyWorld decides how each payment check is answered. buyFirstPlanByQr leads from an open
    // shop page to the QR code, ToastLog records the passing messages, and sessionOf reaches
    // account state that is then checked directly. Tests that change the panel's plan or check
    // sequence put it back through a scope guard. A ToastLog has to exist before the purchase, and
    // the order number is read once the QR code is shown. This limit is for waits that span the
    // polling of a payment.
    constexpr std::chrono::seconds paymentWait { 60 };

    // Walks the objects the pages use and picks the session by its registered name. The result is
    // null when the name is missing or the object has another type, so the tests assert on it
    // before use.
    MelvoraAuthNotifier *sessionOf(const JourneyClient &client)
    {
        for (const auto &[name, object] : ClientRuntimeProbe::reachedByPages(client.runtime())) {
            if (name == u"service session"_s)
                return qobject_cast<MelvoraAuthNotifier *>(object);
        }
        return nullptr;
    }

    /// Every snack-bar message the window shows from now on.
    struct ToastLog
    {
        explicit ToastLog(const JourneyClient &client)
        {
            // A message may be gone before a poll looks at the window, so the signal is recorded
            // instead. The lambda keeps the log's address: the log must stay where it was built,
            // as a plain local does.
            QObject::connect(material::Notifier::of(client.window()), &material::Notifier::messageShown,
                client.window(), [this](const QString &text) { shown.append(text); });
        }
        // In order of arrival, with repeats kept. The tests ask just whether a text is contained.
        QStringList shown;
    };

    /// From the shop page: the first plan, its first period, the QR
    /// method; the waiting dialog with the QR code is then shown.
    void buyFirstPlanByQr(JourneySteps &steps, JourneyClient &client)
    {
        JOURNEY_STEP(steps, "the shop lists the plans");
        // The shell names its pages by their label.
        ASSERT_NE(client.shown<MelvoraShopPage>(Navigation::pageObjectName(PageLabel::shop)), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"planBuyButton"_s));
        JOURNEY_STEP(steps, "choose a billing period");
        // Each sheet is awaited before its button is clicked, since it opens as a result of the
        // click before.
        ASSERT_NE(client.shown(u"planPeriodSheet"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"periodBuyButton"_s));
        JOURNEY_STEP(steps, "choose the QR payment method");
        ASSERT_NE(client.shown(u"melvoraMethodSheet"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"melvoraPayTile"_s));
        JOURNEY_STEP(steps, "the QR code to scan");
        auto *qr = client.shown<MelvoraQrCodeView>(u"melvoraQrCode"_s);
        ASSERT_NE(qr, nullptr);
        // Just the beginning is compared, so the check does not depend on which order the code
        // belongs to.
        EXPECT_TRUE(qr->content().startsWith(u"https://qr.melvora.com/pay/"_s)) << qr->content().toStdString();
    }

    TEST(ShopJourneys, buyPlanFromTheSideBarPaysAndTheOrdersPageListsIt)
    {
        JourneySteps steps("buy a plan from the side bar");
        DemoPanel &panel = JourneyWorld::panel();
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signIn());

        JOURNEY_STEP(steps, "Buy Plan in the side bar");
        // Created before the shop is opened: messages shown earlier are not in the log.
        ToastLog toasts(client);
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::shop));
        ASSERT_NO_FATAL_FAILURE(buyFirstPlanByQr(steps, client));
        // The first order of the panel is taken to be the one just placed. Its number is kept, and
        // the later checks look it up by that number.
        const QString tradeNo = panel.orders().first().tradeNo;

        JOURNEY_STEP(steps, "the payment completes");
        const AppLocalizations texts = AppLocalizations::current();
        // This test sets no check sequence. The guards further down restore 0, 0, 1, 3, so the
        // payment takes several checks to complete and gets the long limit.
        EXPECT_TRUE(
            TestWait::until([&] { return toasts.shown.contains(texts.mvPaymentSuccessActivated()); }, paymentWait))
            << "no success message";
        // The panel's own record is checked first, then the page's copy of it, so a failure shows
        // which side is behind.
        EXPECT_EQ(panel.order(tradeNo)->status, 3);
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"melvoraPayWaitDialog"_s); }));

        JOURNEY_STEP(steps, "my orders lists the paid order");
        ASSERT_NO_FATAL_FAILURE(client.click(u"myOrdersCard"_s));
        auto *orders = client.shown<MelvoraOrdersPage>(u"melvoraOrdersPage"_s);
        ASSERT_NE(orders, nullptr);
        EXPECT_TRUE(TestWait::until([&] {
            // The order of the conditions matters: first() needs a list that is not empty, and a
            // list still loading may be an old one.
            return !orders->isLoading() && !orders->orders().isEmpty() && orders->orders().first().tradeNo == tradeNo
                && orders->orders().first().status == 3;
        })) << "the orders page does not show the paid order";
        EXPECT_TRUE(client.isShown(u"orderCard"_s));

        JOURNEY_STEP(steps, "back to the shop");
        ASSERT_NO_FATAL_FAILURE(client.click(u"melAppBarBackButton"_s));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"melvoraOrdersPage"_s); }));
    }

    TEST(ShopJourneys, aPurchaseRefreshesTheServiceProfileKeepingItsNameAndChosenLine)
    {
        JourneySteps steps("a purchase keeps the chosen line");
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        const QStringList imported = client.profileFiles();
        const QString group = u"Melvora"_s;
        const QString line = u"Los Angeles 03"_s;
        JOURNEY_STEP(steps, "choose a line");
        ASSERT_NO_FATAL_FAILURE(client.chooseProxy(group, line));
        // A function and not a stored list, so that each poll reads the provider's present value.
        const auto serviceProfiles = [&client] { return client.container().read(profilesProvider).get(); };
        // Fatal, because first() is called on the list right after.
        ASSERT_EQ(serviceProfiles().size(), 1);
        // The time of the first import. The purchase is expected to change it, which is how a
        // refresh is told from no import at all.
        const std::optional<QDateTime> updated = serviceProfiles().first().lastUpdateDate;

        JOURNEY_STEP(steps, "buy a plan: the subscription is imported again");
        ToastLog toasts(client);
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::shop));
        ASSERT_NO_FATAL_FAILURE(buyFirstPlanByQr(steps, client));
        const AppLocalizations texts = AppLocalizations::current();
        EXPECT_TRUE(
            TestWait::until([&] { return toasts.shown.contains(texts.mvPaymentSuccessActivated()); }, paymentWait))
            << "no success message";
        // The import after the payment writes the subscription anew.
        ASSERT_TRUE(TestWait::until(
            [&] {
                // One copy serves both tests, so the size and the date belong to the same state. A
                // second profile would keep the wait from succeeding.
                const QList<Profile> profiles = serviceProfiles();
                return profiles.size() == 1 && profiles.first().lastUpdateDate != updated;
            },
            paymentWait))
            << "the purchase imported nothing";

        JOURNEY_STEP(steps, "the same profile, under its own name, with the line still chosen");
        EXPECT_EQ(serviceProfiles().first().label, texts.mvResidentialIpProfile());
        // The same files as before: the purchase updates the profile in place, with a new date but
        // no new name.
        EXPECT_EQ(client.profileFiles(), imported);
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::proxies));
        ASSERT_NO_FATAL_FAILURE(client.openProxiesTab(group));
        EXPECT_TRUE(TestWait::until([&] { return client.proxyCard(group, line).selected; }))
            << line.toStdString() << " is no longer chosen";
    }

    TEST(ShopJourneys, buyPlanFromTheNoPlanBannerGivesTheAccountItsPlan)
    {
        JourneySteps steps("buy a plan from the no-plan banner");
        DemoPanel &panel = JourneyWorld::panel();
        // Set before the client signs in, so that the account arrives without a plan and the
        // banner shows.
        panel.setHasPlan(false);
        // Declared before the client, so it runs after the client is destroyed, and also when an
        // assertion ends the test early.
        const auto restore = qScopeGuard([&panel] { panel.setHasPlan(true); });
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signIn());

        JOURNEY_STEP(steps, "the banner's Buy Plan");
        // The banner's button leads to the shop itself, so the page is not opened here as it is in
        // the other purchases.
        ASSERT_NO_FATAL_FAILURE(client.click(u"planMainButton"_s));
        ASSERT_NO_FATAL_FAILURE(buyFirstPlanByQr(steps, client));

        JOURNEY_STEP(steps, "paid: the account holds the plan");
        MelvoraAuthNotifier *auth = sessionOf(client);
        ASSERT_NE(auth, nullptr);
        // The user may be absent from the state, so it is tested before its plan is read. The plan
        // has to arrive in the client's account, not just in the panel's order.
        EXPECT_TRUE(TestWait::until([&] { return auth->state().user && auth->state().user->planId == 3; }, paymentWait))
            << "the account was not refreshed with its plan";
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"planMainButton"_s); }))
            << "the no-plan banner still shows";
    }

    TEST(ShopJourneys, aSignOutWhileThePaymentIsAwaitedEndsItSilently)
    {
        JourneySteps steps("sign-out during the payment wait");
        DemoPanel &panel = JourneyWorld::panel();
        // With 0 as the one answer the payment does not complete, which keeps the wait open until
        // the test signs out.
        panel.setCheckSequence({ 0 });
        const auto restore = qScopeGuard([&panel] { panel.setCheckSequence({ 0, 0, 1, 3 }); });
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signIn());
        ToastLog toasts(client);
        ASSERT_NO_FATAL_FAILURE(client.openPage(PageLabel::shop));
        ASSERT_NO_FATAL_FAILURE(buyFirstPlanByQr(steps, client));
        const QString tradeNo = panel.orders().first().tradeNo;
        // At least one check has to have been made, so the sign-out falls into a running wait and
        // not before it.
        EXPECT_TRUE(TestWait::until([&] { return panel.order(tradeNo)->polls > 0; }, paymentWait));

        JOURNEY_STEP(steps, "the session ends");
        MelvoraAuthNotifier *auth = sessionOf(client);
        ASSERT_NE(auth, nullptr);
        // Ends the session directly while the waiting dialog is still open, without going through
        // a link in the window.
        auth->logout();
        EXPECT_TRUE(TestWait::until([&] { return client.gatePage() == u"signInPage"_s; }));
        // findAll is used instead of isShown, so a dialog that is merely hidden still counts as
        // left over.
        EXPECT_TRUE(TestWait::until([&] { return client.findAll(u"melvoraPayWaitDialog"_s).isEmpty(); }))
            << "the waiting dialog outlived the session";
        // Counted after the dialog is gone, and before the answer is changed. If the count is 2
        // here, a third check within the next seven seconds fails the test.
        const int polls = panel.order(tradeNo)->polls;
        // From now on a single late check would complete the payment, so a wait that survived the
        // sign-out would also betray itself through the success message.
        panel.setCheckSequence({ 3 });
        // Long enough for several poll intervals: none may come.
        EXPECT_FALSE(TestWait::until([&] { return panel.order(tradeNo)->polls > polls; }, std::chrono::seconds(7)));
        // Covers the whole purchase, as the log was connected before it began.
        EXPECT_FALSE(toasts.shown.contains(AppLocalizations::current().mvPaymentSuccessActivated()));
    }

    TEST(ShopJourneys, restoreDataFromTheUserCentrePaysAReviewedResetAndTheUsageStartsAgain)
    {
        JourneySteps steps("traffic reset");
        DemoPanel &panel = JourneyWorld::panel();
        // The first check already reports completion, as this journey is about the review and the
        // reset and not about the waiting.
        panel.setCheckSequence({ 3 });
        const auto restore = qScopeGuard([&panel] { panel.setCheckSequence({ 0, 0, 1, 3 }); });
        JourneyMachine machine;
        JourneyClient client(machine);
        ASSERT_NO_FATAL_FAILURE(client.start());
        ASSERT_NO_FATAL_FAILURE(client.signInAndAwaitImport());
        ToastLog toasts(client);
        MelvoraAuthNotifier *auth = sessionOf(client);
        ASSERT_NE(auth, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return auth->state().user.has_value(); }));
        // Some data must have been used beforehand, or the 0 expected at the end would prove
        // nothing.
        ASSERT_GT(auth->state().user->upload + auth->state().user->download, 0);

        JOURNEY_STEP(steps, "the user centre's Restore data");
        ASSERT_NO_FATAL_FAILURE(client.openUserCentre());
        ASSERT_NO_FATAL_FAILURE(client.click(u"userCenterRestoreData"_s));
        auto *options = client.shown<MelvoraShopPage>(u"melvoraTrafficOptionsPage"_s);
        ASSERT_NE(options, nullptr);
        auto *reset = client.shown<QAbstractButton>(u"resetOfferButton"_s);
        ASSERT_NE(reset, nullptr);
        // The button is looked up again on every poll, because the page may replace it while the
        // offer loads. Enabled and priced together mean that the offer is ready.
        EXPECT_TRUE(TestWait::until([&] {
            reset = client.findShown<QAbstractButton>(u"resetOfferButton"_s);
            return reset && reset->isEnabled() && reset->text() == u"¥5"_s;
        })) << "the held plan offers no reset";

        JOURNEY_STEP(steps, "My orders from the traffic options, and back");
        ASSERT_NO_FATAL_FAILURE(client.click(u"trafficMyOrdersCard"_s));
        ASSERT_NE(client.shown(u"melvoraOrdersPage"_s), nullptr);
        // The page underneath may have a back button of the same name, so the search is limited to
        // the orders page. The assertion before has made sure that page is there.
        ASSERT_NO_FATAL_FAILURE(client.click(
            client.findShown<QWidget>(u"melvoraOrdersPage"_s)->findChild<QWidget *>(u"melAppBarBackButton"_s)));
        EXPECT_TRUE(TestWait::until([&] { return !client.isShown(u"melvoraOrdersPage"_s); }));

        JOURNEY_STEP(steps, "the reset, reviewed before paying by QR");
        ASSERT_NO_FATAL_FAILURE(client.click(u"resetOfferButton"_s));
        ASSERT_NE(client.shown(u"melvoraMethodSheet"_s), nullptr);
        ASSERT_NO_FATAL_FAILURE(client.click(u"melvoraPayTile"_s));
        // A plan goes from the payment tile straight to the QR code. Here the review comes in
        // between and has to be continued first.
        QWidget *review = client.shown(u"melvoraCheckoutReview"_s);
        ASSERT_NE(review, nullptr);
        const auto *reviewTitle = review->findChild<QLabel *>(u"dialogTitleLabel"_s);
        ASSERT_NE(reviewTitle, nullptr);
        EXPECT_EQ(reviewTitle->text(), AppLocalizations::current().mvCheckoutReview());
        // Read while the review is still open, so the order must already exist on the panel before
        // the checkout continues.
        const QString tradeNo = panel.orders().first().tradeNo;
        // Makes sure the order is of the type expected for a reset, not a second purchase of the
        // plan.
        EXPECT_EQ(panel.orders().first().type, 4);
        ASSERT_NO_FATAL_FAILURE(client.click(u"checkoutContinueButton"_s));
        ASSERT_NE(client.shown<MelvoraQrCodeView>(u"melvoraQrCode"_s), nullptr);

        JOURNEY_STEP(steps, "paid: the data used this cycle starts again");
        EXPECT_TRUE(TestWait::until(
            [&] { return toasts.shown.contains(AppLocalizations::current().mvPaymentSuccessActivated()); },
            paymentWait))
            << "no success message";
        EXPECT_EQ(panel.order(tradeNo)->status, 3);
        // Both counters are summed as in the check at the start: above 0 then, exactly 0 now. It
        // is polled because the account is refreshed separately from the message.
        EXPECT_TRUE(TestWait::until([&] {
            return auth->state().user && auth->state().user->upload + auth->state().user->download == 0;
        })) << "the account was not refreshed";
    }
}
