/*
 * Tests the account figures, the account card and the user centre, invite, statistics and notice
 * pages, plus the state file of the demo panel. The first tests hand fixed input to plain
 * functions. The widget tests build a fresh AccountRig, which signs in to a demo panel, open one
 * page by its object name, press buttons in it and then compare the widgets with what the panel
 * recorded. Loading is asynchronous, so a test waits for a page's data or layout before it reads
 * from it. The last test leaves widgets out and drives the panel through the API client, then
 * starts a second panel on the same file.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QTemporaryDir>

#include "DemoPanel.h"
#include "FakeClock.h"
#include "InMemoryCredentialStore.h"
#include "MelvoraTestSupport.h"
#include "MelvoraViewsRig.h"
#include "RecordingLinkOpener.h"
#include "RunTask.h"
#include "TestFiles.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "common/Constant.h"
#include "controls/TextField.h"
#include "manager/appstate/ShellState.h"
#include "melvora/MelvoraAccountPages.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraTokenStore.h"
#include "navigation/PageStack.h"
#include "overlays/Dialog.h"
#include "overlays/Notifier.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "views/melvora/MelvoraAccount.h"
#include "views/melvora/MelvoraInvitePage.h"
#include "views/melvora/MelvoraNoticePage.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraStatPage.h"
#include "views/melvora/MelvoraUi.h"
#include "views/melvora/MelvoraUserCenterPage.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Milliseconds, while the users' expiredAt is in seconds, so the cases below divide this by
    // 1000 before they add or subtract a second.
    constexpr qint64 nowMs = 1'750'000'000'000;
    constexpr qint64 gib = 1073741824;

    // Passing nullopt gives a state that is logged in but has no account details yet, which the
    // figures show as loading.
    MelvoraAuthState signedInWith(std::optional<MelvoraUser> user)
    {
        MelvoraAuthState state;
        state.status = MelvoraAuthStatus::loggedIn;
        state.token = u"token"_s;
        state.user = std::move(user);
        return state;
    }

    // A user with 100 GiB of quota and 2 GiB used. Expiry and the device fields keep their
    // defaults, and the device test relies on that when it first expects no device text.
    MelvoraUser planUser()
    {
        MelvoraUser user;
        user.email = u"a@b.c"_s;
        user.planName = u"Pro"_s;
        user.transferEnable = 100 * gib;
        user.upload = gib;
        user.download = gib;
        return user;
    }

    class AccountFiguresTest : public testing::Test
    {
    protected:
        // The expected strings in these tests are English literals, and figures() takes its texts
        // from AppLocalizations::current(), so the locale has to be loaded before each test.
        void SetUp() override { AppLocalizations::load(Locale(u"en"_s)); }
        static MelvoraAccountFigures figures(const MelvoraAuthState &state)
        {
            return MelvoraAccountFigures::of(state, nowMs, AppLocalizations::current());
        }
    };

    TEST_F(AccountFiguresTest, expiryAndWarnings)
    {
        struct Case
        {
            const char *name;
            std::optional<qint64> expiredAt;
            qint64 transfer;
            qint64 used;
            const char *expiry;
            const char *remainLabel;
            bool expired;
            bool exhausted;
        };
        // The cases sit on both sides of each limit. Expiry one second ahead, 1750000001 against a
        // clock of 1750000000, still reads as "1 days left", so a part of a day counts as a whole
        // one. A zero expiry means the same as none. Using 10 of 10 GiB is exhausted, but 0 of 0
        // is not, so a missing quota must not raise the warning.
        const Case cases[] = {
            { "no expiry", std::nullopt, 100 * gib, 0, "Permanent", "left", false, false },
            { "zero expiry", 0, 100 * gib, 0, "Permanent", "left", false, false },
            { "one second left", nowMs / 1000 + 1, 100 * gib, 0, "1 days left", "left", false, false },
            { "expired a second ago", nowMs / 1000 - 1, 100 * gib, 0, "Expired · please renew",
                "Expired · please renew", true, false },
            { "data used up", std::nullopt, 10 * gib, 10 * gib, "Permanent", "Data used up · please renew", false,
                true },
            { "no quota", std::nullopt, 0, 0, "Permanent", "left", false, false },
        };
        for (const Case &c : cases) {
            MelvoraUser user = planUser();
            user.expiredAt = c.expiredAt;
            user.transferEnable = c.transfer;
            // The figures count upload and download together. Putting the whole amount into upload
            // and zero into download makes the sum exactly c.used, whatever planUser() had set.
            user.upload = c.used;
            user.download = 0;
            const MelvoraAccountFigures shown = figures(signedInWith(user));
            // The case name goes into each message because all cases run in one loop, and a
            // failure would otherwise not tell which one it belongs to.
            EXPECT_EQ(shown.expiryText, QString::fromUtf8(c.expiry)) << c.name;
            EXPECT_EQ(shown.remainLabel, QString::fromUtf8(c.remainLabel)) << c.name;
            EXPECT_EQ(shown.expired, c.expired) << c.name;
            EXPECT_EQ(shown.exhausted, c.exhausted) << c.name;
            EXPECT_EQ(shown.warning(), c.expired || c.exhausted) << c.name;
        }
        // With no quota and no traffic the used share would be 0 / 0. The ratio has to come out as
        // 0.0, since a NaN would fail the comparison below.
        MelvoraUser empty = planUser();
        empty.transferEnable = 0;
        empty.upload = 0;
        empty.download = 0;
        const MelvoraAccountFigures none = figures(signedInWith(empty));
        EXPECT_EQ(none.remainNumber + u" "_s + none.remainUnit, u"0 MB"_s);
        EXPECT_EQ(none.usedText, u"0 MB used of 0 MB"_s);
        EXPECT_DOUBLE_EQ(none.ratio, 0.0);
    }

    TEST_F(AccountFiguresTest, remainingUnitsAndDevices)
    {
        MelvoraUser user = planUser();
        // One byte less than 1 GiB. Divided by 1048576 that is just under 1024, which rounds to
        // "1024" and stays in MB. One byte more gives "1.0" GB, so the unit follows from the byte
        // count and not from the rounded number.
        user.transferEnable = 1073741823;
        user.upload = 0;
        user.download = 0;
        MelvoraAccountFigures shown = figures(signedInWith(user));
        EXPECT_EQ(shown.remainNumber, u"1024"_s);
        EXPECT_EQ(shown.remainUnit, u"MB"_s);
        user.transferEnable = gib;
        shown = figures(signedInWith(user));
        EXPECT_EQ(shown.remainNumber, u"1.0"_s);
        EXPECT_EQ(shown.remainUnit, u"GB"_s);

        EXPECT_TRUE(shown.devicesText.isEmpty());
        // As many devices online as the limit allows already counts as full: 3 of 3 sets
        // deviceLimitReached, without a fourth device.
        user.deviceLimit = 3;
        user.aliveIp = 3;
        shown = figures(signedInWith(user));
        EXPECT_EQ(shown.devicesText, u"Devices online: 3 / 3 · full"_s);
        EXPECT_TRUE(shown.deviceLimitReached);
        // A limit of 0 means no limit. Only the count is shown, and 5 devices online do not reach
        // anything, though 5 is greater than 0.
        user.deviceLimit = 0;
        user.aliveIp = 5;
        shown = figures(signedInWith(user));
        EXPECT_EQ(shown.devicesText, u"Devices online: 5"_s);
        EXPECT_FALSE(shown.deviceLimitReached);
    }

    TEST_F(AccountFiguresTest, loadingAndSignedOut)
    {
        // Being logged in without a user is a state of its own. It must show loading texts, and
        // not the signed-out ones checked further down.
        const MelvoraAccountFigures loading = figures(signedInWith(std::nullopt));
        EXPECT_EQ(loading.title, u"Loading account…"_s);
        EXPECT_EQ(loading.expiryText, u"Loading…"_s);
        EXPECT_EQ(loading.body, u"Loading plan…"_s);
        MelvoraAuthState signedOut;
        signedOut.status = MelvoraAuthStatus::loggedOut;
        const MelvoraAccountFigures out = figures(signedOut);
        EXPECT_EQ(out.title, u"My account"_s);
        EXPECT_EQ(out.expiryText, u"—"_s);
        EXPECT_EQ(out.body, u"Not logged in"_s);
    }

    TEST(AccountCardRules, overlayFromSixHundredFortyAndPillsByTextScale)
    {
        EXPECT_TRUE(MelvoraAccount::opensAsPage(639));
        EXPECT_FALSE(MelvoraAccount::opensAsPage(640));
        // Width 0 is the exception to the rule that anything below 640 opens as a page; it is
        // treated like a wide window.
        EXPECT_FALSE(MelvoraAccount::opensAsPage(0));
        // The width needed for pills side by side grows with the text scale: 420 at scale 1.0 and
        // 420 * 1.5 = 630 at scale 1.5. Each limit is checked at its own value and one below.
        EXPECT_FALSE(MelvoraAccount::pillsSideBySide(419, 1.0));
        EXPECT_TRUE(MelvoraAccount::pillsSideBySide(420, 1.0));
        EXPECT_FALSE(MelvoraAccount::pillsSideBySide(629, 1.5));
        EXPECT_TRUE(MelvoraAccount::pillsSideBySide(630, 1.5));
    }

    TEST(UserCentreRules, passwordChecksKeepEveryCharacter)
    {
        AppLocalizations::load(Locale(u"en"_s));
        const AppLocalizations texts = AppLocalizations::current();
        // Both entries match here, so the refusal can come only from the length. Seven characters
        // are too few, and eight pass on the next line.
        EXPECT_EQ(MelvoraUserCenterPage::passwordRefusal(u"1234567"_s, u"1234567"_s), texts.mvNewPasswordTooShort());
        EXPECT_EQ(MelvoraUserCenterPage::passwordRefusal(u"12345678"_s, u"12345678"_s), std::nullopt);
        // The trailing space makes the first entry eight characters long, so it passes the length
        // check and then differs from the second. If the entries were trimmed before comparing,
        // they would match. With the space in both, the password is accepted.
        EXPECT_EQ(MelvoraUserCenterPage::passwordRefusal(u"abcdefg "_s, u"abcdefg"_s), texts.mvPasswordsDoNotMatch());
        EXPECT_EQ(MelvoraUserCenterPage::passwordRefusal(u"abcdefg "_s, u"abcdefg "_s), std::nullopt);
        // Zero and an absent expiry must give the same text, as they do for the figures of the
        // account card.
        EXPECT_EQ(MelvoraUserCenterPage::expiryText(0), texts.mvNoExpiry());
        EXPECT_EQ(MelvoraUserCenterPage::expiryText(std::nullopt), texts.mvNoExpiry());
    }

    /// The rig on a clock at today's time, signed in.
    class AccountRig : public MelvoraViewsRig
    {
    public:
        // The clock and the notify callback are set before signIn(), so that signing in already
        // runs with them. The result is kept in signedIn because gtest's ASSERT macros return from
        // the function and cannot be used in a constructor; each test checks the flag itself.
        AccountRig()
            : MelvoraViewsRig(QDateTime::currentDateTime())
        {
            services.clock = &clock;
            kit.notify = {};
            signedIn = signIn();
        }

        // Replaces the whole text of the field with this object name. The dialog that holds the
        // field has to be open already, since the result of the lookup is used directly.
        void fill(const QString &name, const QString &text) { shown<material::TextField>(name)->setText(text); }

        // Waits until the window holds no dialog at all. Tests call this before they open the same
        // dialog a second time: its fields have the same object names again, and a lookup could
        // otherwise find those of the dialog that is still closing.
        bool noDialog()
        {
            return TestWait::until([&] { return window.findChildren<material::Dialog *>().isEmpty(); });
        }

        bool signedIn = false;
    };

    TEST(AccountCard, pillsStackWhenNarrowAndThePressFollowsTheWindowWidth)
    {
        AccountRig rig;
        ASSERT_TRUE(rig.signedIn);
        auto *card = new MelvoraAccount(rig.kit, rig.home);
        // 400 is below the 420 needed for pills side by side at normal text scale, and 860 is well
        // above it. The layout follows the card's own width here, not the window's.
        card->resize(400, card->height());
        card->show();
        EXPECT_TRUE(TestWait::until([&] { return card->arePillsStacked(); }));
        card->resize(860, card->height());
        EXPECT_TRUE(TestWait::until([&] { return !card->arePillsStacked(); }));
        EXPECT_EQ(card->findChild<QLabel *>(u"accountTitle"_s)->text(), QString::fromLatin1(DemoPanel::email));

        // The card stays 860 wide while the window goes from 640 to 639, so only the window width
        // can decide between overlay and page.
        rig.window.resize(640, 660);
        card->openUserCenter();
        EXPECT_EQ(rig.container.read(contentOverlayProvider), ContentOverlay::userCenter);
        // The overlay is closed before the second press. Otherwise the final check for
        // ContentOverlay::none could not show that the press at 639 left the overlay alone.
        rig.container.notifier(contentOverlayProvider).close();
        rig.window.resize(639, 660);
        card->openUserCenter();
        EXPECT_NE(rig.shown(u"melvoraUserCenterPage"_s), nullptr);
        EXPECT_EQ(rig.container.read(contentOverlayProvider), ContentOverlay::none);
    }

    // Russian and Japanese expiry texts are long; a cut one ends in an
    // ellipsis and keeps the whole text as its tooltip.
    TEST(AccountCard, expiryTextIsCutWithAnEllipsisOnlyWhenItDoesNotFit)
    {
        AccountRig rig;
        ASSERT_TRUE(rig.signedIn);
        auto *card = new MelvoraAccount(rig.kit, rig.home);
        card->resize(860, card->height());
        card->show();
        auto *expiry = card->findChild<QLabel *>(u"accountExpiry"_s);
        ASSERT_NE(expiry, nullptr);
        // The loading text does not contain "left", so this waits for the real expiry. The text
        // read next is the uncut reference for the whole test, and the empty tooltip confirms that
        // nothing was cut at 860.
        ASSERT_TRUE(TestWait::until([&] { return expiry->text().contains(u"left"_s); }))
            << expiry->text().toStdString();
        const QString whole = expiry->text();
        EXPECT_TRUE(expiry->toolTip().isEmpty());
        bool cutSeen = false;
        for (int width = 860; width >= 250; width -= 10) {
            card->resize(width, card->height());
            // Lets pending layout and resize events run, so that the label has its new width and
            // has set its text again before it is read.
            QCoreApplication::processEvents();
            const QString shown = expiry->text();
            // The text must fit at each width, cut or not. The lower bound of 0 keeps the
            // comparison meaningful should the label report a negative width.
            EXPECT_LE(expiry->fontMetrics().horizontalAdvance(shown), std::max(expiry->width(), 0)) << width;
            if (shown == whole) {
                EXPECT_TRUE(expiry->toolTip().isEmpty()) << width;
                continue;
            }
            // An empty text is accepted too, for widths that leave no room even for the ellipsis.
            // The tooltip must still hold the whole text then.
            EXPECT_TRUE(shown.isEmpty() || shown.endsWith(u"…"_s)) << shown.toStdString() << " at " << width;
            EXPECT_EQ(expiry->toolTip(), whole) << width;
            // Counts only cuts that left something visible. Without this flag the loop would also
            // pass if the text fitted at all widths, or went straight from whole to empty.
            cutSeen = cutSeen || !shown.isEmpty();
        }
        EXPECT_TRUE(cutSeen) << "no width cut the text";
        card->resize(860, card->height());
        EXPECT_TRUE(TestWait::until([&] { return expiry->text() == whole && expiry->toolTip().isEmpty(); }));
    }

    TEST(UserCentre, changesThePasswordAsTypedAndNeverLogsIt)
    {
        AccountRig rig;
        ASSERT_TRUE(rig.signedIn);
        melvoraOpen<MelvoraUserCenterPage>(rig.kit, rig.home);
        auto *page = rig.shown<MelvoraUserCenterPage>(u"melvoraUserCenterPage"_s);
        ASSERT_NE(page, nullptr);
        // The balance arrives after the page is shown, so the label is read only once the cents
        // are there: 1200 cents are ¥12.00.
        EXPECT_TRUE(TestWait::until([&] { return page->balanceCents() == 1200; }));
        EXPECT_EQ(page->findChild<QLabel *>(u"userCenterBalanceValue"_s)->text(), u"¥12.00"_s);

        // Seven characters are refused before anything is sent.
        rig.shown<QAbstractButton>(u"userCenterChangePassword"_s)->click();
        rig.fill(u"currentPasswordField"_s, QString::fromLatin1(DemoPanel::password));
        rig.fill(u"newPasswordField"_s, u"seven77"_s);
        rig.fill(u"confirmPasswordField"_s, u"seven77"_s);
        rig.shown<QAbstractButton>(u"changePasswordConfirmButton"_s)->click();
        EXPECT_TRUE(rig.toasted(AppLocalizations::current().mvNewPasswordTooShort()));
        EXPECT_EQ(rig.panel.requestCount(u"/user/changePassword"_s), 0);
        // A refusal also closes the dialog, so the next attempt has to open it again and fill in
        // all three fields.
        ASSERT_TRUE(rig.noDialog());

        // Eight with a trailing space, confirmed with it, is sent as typed.
        const QString fresh = u"eight88 "_s;
        rig.shown<QAbstractButton>(u"userCenterChangePassword"_s)->click();
        rig.fill(u"currentPasswordField"_s, QString::fromLatin1(DemoPanel::password));
        rig.fill(u"newPasswordField"_s, fresh);
        rig.fill(u"confirmPasswordField"_s, fresh);
        rig.shown<QAbstractButton>(u"changePasswordConfirmButton"_s)->click();
        EXPECT_TRUE(rig.toasted(AppLocalizations::current().mvPasswordChanged()));
        EXPECT_TRUE(rig.panel.passwordMatches(fresh));
        // The panel must hold the password with its trailing space. Matching the trimmed form
        // would mean the space was lost on the way.
        EXPECT_FALSE(rig.panel.passwordMatches(fresh.trimmed()));
        for (const QString &line : rig.rig.logLines) {
            // Searching for the trimmed form finds the password in a log line whether or not the
            // space was written with it.
            EXPECT_FALSE(line.contains(fresh.trimmed())) << line.toStdString();
            EXPECT_FALSE(line.contains(QString::fromLatin1(DemoPanel::password))) << line.toStdString();
        }
        // Changing the password must not end the current session.
        EXPECT_EQ(rig.auth.state().status, MelvoraAuthStatus::loggedIn);
    }

    TEST(UserCentre, resetShowsItsMessageAfterTheImport)
    {
        AccountRig rig;
        ASSERT_TRUE(rig.signedIn);
        melvoraOpen<MelvoraUserCenterPage>(rig.kit, rig.home);
        rig.shown<QAbstractButton>(u"userCenterResetSubscription"_s)->click();
        rig.shown<QAbstractButton>(u"resetSubscriptionConfirmButton"_s)->click();
        const QString message = AppLocalizations::current().mvSubscriptionResetFetching();
        EXPECT_TRUE(rig.toasted(message));
        EXPECT_EQ(rig.imports, 1);
        // Checks the order and not just the result: the message is toasted in the end, but it was
        // not among the toasts when the import ran.
        EXPECT_FALSE(rig.toastsAtImport.contains(message));
        EXPECT_EQ(rig.panel.requestCount(u"/user/resetSecurity"_s), 1);
    }

    TEST(UserCentre, eachLinkRowOpensItsPage)
    {
        AccountRig rig;
        ASSERT_TRUE(rig.signedIn);
        melvoraOpen<MelvoraUserCenterPage>(rig.kit, rig.home);
        auto *centre = rig.shown<MelvoraUserCenterPage>(u"melvoraUserCenterPage"_s);
        ASSERT_NE(centre, nullptr);
        // Pairs the object name of a row's button with that of the page it must open.
        const std::pair<const char *, const char *> rows[] = {
            { "userCenterRestoreData", "melvoraTrafficOptionsPage" },
            { "userCenterBuyPlan", "melvoraShopPage" },
            { "userCenterOrders", "melvoraOrdersPage" },
            { "userCenterReferral", "melvoraInvitePage" },
        };
        for (const auto &[row, page] : rows) {
            rig.shown<QAbstractButton>(QString::fromLatin1(row))->click();
            EXPECT_TRUE(TestWait::until([&] {
                // currentPage() is tested first because the stack may have no current page at the
                // moment of asking.
                return rig.stack->currentPage() && rig.stack->currentPage()->objectName() == QLatin1StringView(page);
            })) << row
                << " did not open " << page;
            // The rows belong to the user centre, so it has to be on top again before the next one
            // is looked up and pressed.
            rig.stack->pop();
            EXPECT_TRUE(TestWait::until([&] { return rig.stack->currentPage() == centre; })) << row;
        }
    }

    /// Resizes the rig's window and its page stack.
    void accountViewsNarrow(AccountRig &rig, int width)
    {
        rig.window.resize(width, 660);
        // The stack gets the window's size directly, so its pages are laid out at the wanted width
        // without depending on a layout above it.
        rig.stack->resize(rig.window.size());
        QCoreApplication::processEvents();
    }

    /// The label's text is whole within its width, and the label within the
    /// window: nothing is cut off or scrolled out sideways.
    bool accountViewsFits(const QLabel *label)
    {
        // The label's right edge in window coordinates. A label can be wide enough for its text
        // and still reach past the window, so both conditions are needed.
        const int right = label->mapTo(label->window(), QPoint(label->width(), 0)).x();
        return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width()
            && right <= label->window()->width();
    }

    TEST(UserCentre, aLongEmailIsCutAndALargeBalanceDrawnSmallerToFit)
    {
        AccountRig rig;
        const QString whole = u"a.rather.long.address.for.the.account.pages@melvora.example"_s;
        rig.panel.setReportedEmail(whole);
        // In cents, so ¥123456789.00. The value is larger than 32 bits can hold, which also checks
        // that it passes through as a 64-bit number.
        rig.panel.setBalanceCents(12345678900);
        // The rig signed in while it was being built, before the email and balance were changed.
        // Signing in again makes the account data be read with the new values.
        ASSERT_TRUE(rig.signIn());
        accountViewsNarrow(rig, 1100);
        melvoraOpen<MelvoraUserCenterPage>(rig.kit, rig.home);
        auto *page = rig.shown<MelvoraUserCenterPage>(u"melvoraUserCenterPage"_s);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return page->balanceCents() == 12345678900; }));
        auto *email = page->findChild<QLabel *>(u"userCenterEmail"_s);
        auto *balance = page->findChild<QLabel *>(u"userCenterBalanceValue"_s);
        auto *data = page->findChild<QLabel *>(u"userCenterDataValue"_s);
        EXPECT_TRUE(TestWait::until([&] { return email->text() == whole; })) << email->text().toStdString();
        EXPECT_TRUE(email->toolTip().isEmpty());
        // At full width the balance and the data value share one font. That font is the reference
        // for both later checks: smaller when narrow, and restored when wide.
        EXPECT_EQ(balance->font(), data->font());
        const QFont full = data->font();

        // As narrow as the page area of the smallest window and then some.
        accountViewsNarrow(rig, 480);
        EXPECT_TRUE(TestWait::until([&] { return email->text().endsWith(u"…"_s); })) << email->text().toStdString();
        EXPECT_TRUE(accountViewsFits(email));
        EXPECT_EQ(email->toolTip(), whole);
        // Only the email may be shortened with an ellipsis. A figure with digits missing would
        // mislead, so these values must be complete and fit by their size alone.
        for (const QString &name :
            { u"userCenterBalanceValue"_s, u"userCenterDataValue"_s, u"userCenterExpiryValue"_s }) {
            auto *value = page->findChild<QLabel *>(name);
            EXPECT_TRUE(accountViewsFits(value)) << name.toStdString() << ": " << value->text().toStdString();
            EXPECT_FALSE(value->text().contains(u"…"_s)) << name.toStdString();
        }
        EXPECT_EQ(balance->text(), u"¥123456789.00"_s);
        // QFontInfo reports the pixel size actually used, whereas QFont::pixelSize() returns -1
        // for a font that was set in points.
        EXPECT_LT(QFontInfo(balance->font()).pixelSize(), QFontInfo(full).pixelSize());
        // What fits keeps its own size.
        EXPECT_EQ(data->font(), full);

        // Wide again: everything whole at its own size.
        accountViewsNarrow(rig, 1100);
        EXPECT_TRUE(TestWait::until([&] { return email->text() == whole && balance->font() == full; }));
    }

    TEST(InvitePage, generatesOneCodeBuildsTheLinkAndTransfersExactly)
    {
        AccountRig rig;
        ASSERT_TRUE(rig.signedIn);
        // The base already carries a code. The link must drop OLD, keep lang=en and append the
        // generated code at the end, and not carry two codes.
        setMelvoraInviteBase(u"https://melvora.com/register?code=OLD&lang=en"_s);
        melvoraOpen<MelvoraInvitePage>(rig.kit, rig.home);
        auto *page = rig.shown<MelvoraInvitePage>(u"melvoraInvitePage"_s);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(TestWait::until([&] { return !page->isLoading(); }));
        // The panel starts without an invite code, so the first load has to create one. Exactly
        // one request shows that it does not create more.
        EXPECT_EQ(rig.panel.requestCount(u"/user/invite/save"_s), 1);
        ASSERT_EQ(rig.panel.inviteCodes().size(), 1);
        const QString code = rig.panel.inviteCodes().first();
        EXPECT_EQ(page->referralLink(), u"https://melvora.com/register?lang=en&code="_s + code);
        EXPECT_EQ(page->available(), 12850);
        EXPECT_TRUE(page->findChild<QLabel *>(u"inviteExplanation"_s)
                        ->text()
                        .contains(AppLocalizations::current().mvWithdrawSettleWith(27)));

        // A second load finds the code and generates none.
        runTask(page->load());
        EXPECT_EQ(rig.panel.requestCount(u"/user/invite/save"_s), 1);

        // 12.5 yuan is 1250 cents; the page then reads everything again.
        const int fetches = rig.panel.requestCount(u"/user/invite/fetch"_s);
        rig.shown<QAbstractButton>(u"inviteTransferButton"_s)->click();
        rig.fill(u"transferAmountField"_s, u"12.5"_s);
        rig.shown<QAbstractButton>(u"transferConfirmButton"_s)->click();
        EXPECT_TRUE(rig.toasted(AppLocalizations::current().mvTransferredToBalance()));
        // The amount leaves the commission and reaches the balance in full: 12850 - 1250 = 11600
        // cents, and 1200 + 1250 = 2450 cents.
        EXPECT_EQ(rig.panel.commissionCents(), 12850 - 1250);
        EXPECT_EQ(rig.panel.balanceCents(), 1200 + 1250);
        EXPECT_TRUE(TestWait::until([&] { return page->available() == 12850 - 1250; }));
        EXPECT_GT(rig.panel.requestCount(u"/user/invite/fetch"_s), fetches);

        // 0.001 is no cent at all.
        ASSERT_TRUE(rig.noDialog());
        rig.shown<QAbstractButton>(u"inviteTransferButton"_s)->click();
        rig.fill(u"transferAmountField"_s, u"0.001"_s);
        rig.shown<QAbstractButton>(u"transferConfirmButton"_s)->click();
        EXPECT_TRUE(rig.toasted(AppLocalizations::current().mvInvalidAmount()));
        // The count is still 1 from the first transfer, so the invalid amount was refused before
        // any request was sent.
        EXPECT_EQ(rig.panel.requestCount(u"/user/transfer"_s), 1);
        // The base is set outside the rig and outlives it, so it is put back for the tests that
        // follow.
        setMelvoraInviteBase(u"https://melvora.com/#/register"_s);
    }

    TEST(InvitePage, withdrawalNeedsAnAccountAndSendsTheChosenMethod)
    {
        AccountRig rig;
        ASSERT_TRUE(rig.signedIn);
        melvoraOpen<MelvoraInvitePage>(rig.kit, rig.home);
        auto *page = rig.shown<MelvoraInvitePage>(u"melvoraInvitePage"_s);
        ASSERT_TRUE(TestWait::until([&] { return !page->isLoading(); }));

        rig.shown<QAbstractButton>(u"inviteWithdrawButton"_s)->click();
        // Submitted with the account field left empty. This must be refused without a request, and
        // the dialog closes as it does for a refused password.
        rig.shown<QAbstractButton>(u"withdrawSubmitButton"_s)->click();
        EXPECT_TRUE(rig.toasted(AppLocalizations::current().mvEnterPayoutAccount()));
        EXPECT_EQ(rig.panel.requestCount(u"/user/ticket/withdraw"_s), 0);
        ASSERT_TRUE(rig.noDialog());

        const QString account = u"payout-9876@example.com"_s;
        rig.shown<QAbstractButton>(u"inviteWithdrawButton"_s)->click();
        EXPECT_EQ(rig.shown<QComboBox>(u"withdrawMethodChoice"_s)->currentText(), u"Alipay"_s);
        rig.fill(u"withdrawAccountField"_s, account);
        rig.shown<QAbstractButton>(u"withdrawSubmitButton"_s)->click();
        EXPECT_TRUE(rig.toasted(AppLocalizations::current().mvWithdrawSubmitted()));
        EXPECT_EQ(rig.panel.withdrawals(), 1);
        // A withdrawal takes the whole commission, and the page reads its figures again by itself,
        // so the available amount falls to 0.
        EXPECT_TRUE(TestWait::until([&] { return !page->isLoading() && page->available() == 0; }));
        for (const QString &line : rig.rig.logLines)
            EXPECT_FALSE(line.contains(account)) << line.toStdString();

        // Nothing left: both actions are off.
        EXPECT_FALSE(rig.shown<QAbstractButton>(u"inviteWithdrawButton"_s)->isEnabled());
        EXPECT_FALSE(rig.shown<QAbstractButton>(u"inviteTransferButton"_s)->isEnabled());
    }

    TEST(StatPage, totalsAreDrawnSmallerWhereTheirCardsAreNarrow)
    {
        AccountRig rig;
        ASSERT_TRUE(rig.signedIn);
        accountViewsNarrow(rig, 280);
        melvoraOpen<MelvoraStatPage>(rig.kit, rig.home);
        auto *page = rig.shown<MelvoraStatPage>(u"melvoraStatPage"_s);
        // The end of loading alone is not enough: the labels have to exist before they are
        // measured, and untilLaidOut() then waits for their final geometry.
        ASSERT_TRUE(TestWait::until([&] { return !page->isLoading() && page->findChild<QLabel *>(u"statTotal"_s); }));
        ASSERT_TRUE(WidgetTestSupport::untilLaidOut(page));
        // The expected totals are computed from the page's own logs. Comparing the full text
        // proves that a narrow card shrinks the font and does not shorten the number.
        const MelvoraStatSummary summary = MelvoraStatSummary::of(page->logs());
        const std::pair<const char *, qint64> totals[] = {
            { "statTotalUpload", summary.upload },
            { "statTotalDownload", summary.download },
            { "statTotal", summary.total() },
        };
        for (const auto &[name, bytes] : totals) {
            auto *value = page->findChild<QLabel *>(QString::fromLatin1(name));
            ASSERT_TRUE(value) << name;
            EXPECT_EQ(value->text(), melvoraStatSize(bytes)) << name;
            EXPECT_TRUE(accountViewsFits(value)) << name << ": " << value->text().toStdString();
        }
        // The page must not force itself wider than the window, or the labels could fit merely
        // because the page had grown.
        EXPECT_LE(page->width(), 280);
    }

    TEST(NoticePage, aLongBodyShowsFourLinesEndingInAnEllipsisUntilReadMore)
    {
        AccountRig rig;
        ASSERT_TRUE(rig.signedIn);
        accountViewsNarrow(rig, 360);
        melvoraOpen<MelvoraNoticePage>(rig.kit, rig.home);
        auto *page = rig.shown<MelvoraNoticePage>(u"melvoraNoticePage"_s);
        ASSERT_TRUE(TestWait::until([&] { return !page->isLoading() && page->notices().size() == 3; }));
        // All cards share one object name, so the noticeId property tells them apart. Returns null
        // while the card does not exist yet, which lets the waits below simply try again.
        const auto cardOf = [&](qint64 id) -> QWidget * {
            for (auto *card : page->findChildren<QWidget *>(u"noticeCard"_s)) {
                if (card->property("noticeId").toLongLong() == id)
                    return card;
            }
            return nullptr;
        };
        const auto bodyOf = [&](qint64 id) {
            QWidget *card = cardOf(id);
            return card ? card->findChild<MelvoraNoticeBody *>(u"noticeBody"_s) : nullptr;
        };
        ASSERT_TRUE(TestWait::until([&] { return bodyOf(6) && bodyOf(6)->isVisible(); }));
        ASSERT_TRUE(WidgetTestSupport::untilLaidOut(page));

        // Notice 6 runs over four lines at this width: four, the last cut.
        MelvoraNoticeBody *body = bodyOf(6);
        // Folding depends on this length, so the test would say nothing if the demo notice were
        // too short.
        ASSERT_GT(body->text().size(), melvoraNoticeFoldLength);
        const QStringList folded = body->shownLines();
        EXPECT_EQ(folded.size(), 4);
        EXPECT_TRUE(body->isCut());
        EXPECT_TRUE(folded.last().endsWith(u"…"_s)) << folded.last().toStdString();
        const QFontMetricsF metrics(body->font());
        for (const QString &line : folded)
            EXPECT_LE(metrics.horizontalAdvance(line), body->width()) << line.toStdString();
        // The widget must be exactly as tall as its shown lines need at this width, so that no
        // line is clipped and no gap is left.
        EXPECT_EQ(body->height(), body->heightForWidth(body->width()));

        auto *more = cardOf(6)->findChild<QAbstractButton *>(u"noticeExpandButton"_s);
        ASSERT_TRUE(more);
        EXPECT_EQ(more->text(), u"Read more"_s);
        more->click();
        // The body is looked up again after the click instead of reusing the earlier pointer, so
        // the check holds even if the page builds its cards anew.
        ASSERT_TRUE(TestWait::until([&] { return bodyOf(6) && !bodyOf(6)->isCut() && bodyOf(6)->isVisible(); }));
        ASSERT_TRUE(WidgetTestSupport::untilLaidOut(page));
        const QStringList unfolded = bodyOf(6)->shownLines();
        EXPECT_GT(unfolded.size(), 4);
        EXPECT_FALSE(unfolded.last().endsWith(u"…"_s));
        // Breaking text into lines drops the whitespace at the breaks. Joining with spaces and
        // simplifying both sides evens that out, so only missing or repeated words can make them
        // differ.
        EXPECT_EQ(unfolded.join(u' ').simplified(), bodyOf(6)->text().simplified());
        EXPECT_EQ(cardOf(6)->findChild<QAbstractButton *>(u"noticeExpandButton"_s)->text(), u"Collapse"_s);
        cardOf(6)->findChild<QAbstractButton *>(u"noticeExpandButton"_s)->click();
        EXPECT_TRUE(TestWait::until([&] { return bodyOf(6) && bodyOf(6)->isCut(); }));

        // Notice 5 is short: no button, nothing cut.
        ASSERT_TRUE(bodyOf(5));
        EXPECT_LE(bodyOf(5)->text().size(), melvoraNoticeFoldLength);
        EXPECT_FALSE(cardOf(5)->findChild<QAbstractButton *>(u"noticeExpandButton"_s));
        EXPECT_FALSE(bodyOf(5)->isCut());
    }

    TEST(StatPage, listsTheDaysWithBarsAgainstTheBusiestDay)
    {
        AccountRig rig;
        ASSERT_TRUE(rig.signedIn);
        melvoraOpen<MelvoraStatPage>(rig.kit, rig.home);
        auto *page = rig.shown<MelvoraStatPage>(u"melvoraStatPage"_s);
        ASSERT_TRUE(TestWait::until([&] { return !page->isLoading(); }));
        EXPECT_EQ(page->logs().size(), 7);
        QList<QWidget *> bars;
        EXPECT_TRUE(TestWait::until([&] {
            // The list is filled anew on each try, so the loop below works on the seven bars that
            // ended the wait.
            bars = page->findChildren<QWidget *>(u"statBar"_s);
            return bars.size() == 7;
        }));
        double fullest = 0;
        for (QWidget *bar : bars) {
            const double fraction = bar->property("fraction").toDouble();
            EXPECT_GE(fraction, 0.0);
            EXPECT_LE(fraction, 1.0);
            fullest = std::max(fullest, fraction);
        }
        // Bars are scaled to the busiest day, so at least one must be completely full. Since
        // fullest starts at 0, bars without a fraction would fail here.
        EXPECT_DOUBLE_EQ(fullest, 1.0);
    }
}

namespace
{
    TEST(DemoAccountState, changesOutliveARestartOfThePanel)
    {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(u"state.json"_s);
        const QString fresh = u"a new demo password"_s;
        {
            // The inner block ends the first panel before the second one opens the same file. The
            // panel comes first in the block because the client's proxy callback refers to it, and
            // it is therefore destroyed last.
            DemoPanel panel(path);
            // Each URL is answered with the panel's address in the form of a proxy auto-config
            // result, so the requests go to the panel and not to the network. Adding the panel's
            // CA certificate lets the TLS handshake with it succeed.
            HttpClient client { [&](const QUrl &) -> QString { return u"PROXY "_s + panel.proxyAddress(); } };
            client.addCaCertificates({ panel.ca() });
            MelvoraHttpTransport transport { client };
            MelvoraApiRig rig { transport };
            rig.hosts.setBuiltInBasesForTest({ QString::fromLatin1(DemoPanel::base) });
            const QString token = panel.token();
            EXPECT_TRUE(runTask(rig.api.generateInviteCode(token)));
            EXPECT_TRUE(runTask(rig.api.transferCommission(token, 1250)).ok);
            EXPECT_TRUE(runTask(rig.api.changePassword(token, QString::fromLatin1(DemoPanel::password), fresh)).ok);
            // The wrong current password must be rejected. The check after the restart that the
            // earlier new password still matches shows that this attempt changed nothing.
            EXPECT_FALSE(runTask(rig.api.changePassword(token, u"wrong"_s, u"whatever1"_s)).ok);
        }
        // The new password must not stand in the state file as plain text, yet the restarted panel
        // has to recognise it from that file.
        EXPECT_FALSE(TestFiles::readFile(path).contains(fresh.toUtf8()));
        DemoPanel restarted(path);
        // Checked before the values, so that a state file that could not be read is reported as
        // such.
        EXPECT_TRUE(restarted.stateError().isEmpty()) << restarted.stateError().toStdString();
        EXPECT_EQ(restarted.inviteCodes().size(), 1);
        EXPECT_EQ(restarted.commissionCents(), 12850 - 1250);
        EXPECT_EQ(restarted.balanceCents(), 1200 + 1250);
        EXPECT_TRUE(restarted.passwordMatches(fresh));
        EXPECT_FALSE(restarted.passwordMatches(QString::fromLatin1(DemoPanel::password)));
    }
}
