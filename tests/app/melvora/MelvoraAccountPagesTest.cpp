/*
 * Tests the logic behind the account pages without opening any page: referral links, money and
 * size texts, withdrawal rules, notice text and the unread-notice flag. The first group calls
 * plain functions and compares with the localized texts, so expectations follow the wording of the
 * English catalogue. The second runs `MelvoraNoticeUnread` on a fake clock, a temporary
 * preferences file and a fetch function served by the fixture. There a check is started by the
 * clock or by hand, and the test then looks at the flag, the stored id and the tokens fetched
 * with.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FakeClock.h"
#include "RunTask.h"
#include "Wait.h"
#include "async/Completer.h"
#include "common/Constant.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Locale.h"
#include "melvora/MelvoraAccountPages.h"
#include "melvora/MelvoraNoticeUnread.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class AccountPagesTest : public testing::Test
    {
    protected:
        // The functions under test build their lines from the loaded catalogue, so it has to be in
        // place before `texts()` is used.
        void SetUp() override { AppLocalizations::load(Locale(u"en"_s)); }
        AppLocalizations texts() const { return AppLocalizations::current(); }
    };

    TEST_F(AccountPagesTest, referralLinkSetsTheCodeAndKeepsTheOtherParameters)
    {
        EXPECT_EQ(melvoraReferralLink(u"https://melvora.com/register"_s, u"AB12"_s),
            u"https://melvora.com/register?code=AB12"_s);
        // The old code is removed and the new one appended, so `lang` moves to the front; a second
        // `code` must not appear.
        EXPECT_EQ(melvoraReferralLink(u"https://melvora.com/r?code=OLD&lang=en"_s, u"NEW"_s),
            u"https://melvora.com/r?lang=en&code=NEW"_s);
        // Without a code there is no link at all, not the bare address.
        EXPECT_EQ(melvoraReferralLink(u"https://melvora.com/r"_s, std::nullopt), QString());
        EXPECT_EQ(melvoraReferralLink(u"https://melvora.com/r"_s, QString()), QString());
    }

    TEST_F(AccountPagesTest, transferAmountIsReadFromTheDecimalTextExactly)
    {
        // Amounts are in cents, with the third decimal rounded: "0.005" gives 1 and "0.001" gives
        // 0. "0.29" is the telling row, because 0.29 * 100 in `double` is slightly below 29 and
        // would be cut to 28. Exponents, decimal commas and the overlong last number give 0,
        // whereas a missing digit on one side of the point is accepted.
        const std::pair<const char *, qint64> cases[] = {
            { "12.5", 1250 },
            { " 12.50 ", 1250 },
            { "0.29", 29 },
            { "0.001", 0 },
            { "0.005", 1 },
            { "128.5", 12850 },
            { "7", 700 },
            { ".5", 50 },
            { "3.", 300 },
            { "-1", -100 },
            { "", 0 },
            { "abc", 0 },
            { "1e2", 0 },
            { "1,5", 0 },
            { "9999999999999", 0 },
        };
        for (const auto &[text, cents] : cases)
            EXPECT_EQ(melvoraTransferCents(QString::fromUtf8(text)), cents) << text;
    }

    TEST_F(AccountPagesTest, settlementLineFollowsTheFeeAndTheRate)
    {
        MelvoraCommConfig config;
        config.withdrawFeePercent = 10;
        // A rate of 30 less a fee of 10 percent leaves 30 * 90 / 100 = 27.
        EXPECT_EQ(melvoraSettlementText(config, 30, texts()), texts().mvWithdrawSettleWith(27));
        config.withdrawFeePercent = 150;
        // A fee above 100 percent would give -15, so the result is held at 0.
        EXPECT_EQ(melvoraSettlementText(config, 30, texts()), texts().mvWithdrawSettleWith(0));
        config.withdrawFeePercent = 0;
        // With no fee the settled rate equals the rate itself, and no line is shown. A zero rate
        // or an absent configuration drops it as well.
        EXPECT_EQ(melvoraSettlementText(config, 30, texts()), std::nullopt);
        config.withdrawFeePercent = 10;
        EXPECT_EQ(melvoraSettlementText(config, 0, texts()), std::nullopt);
        EXPECT_EQ(melvoraSettlementText(std::nullopt, 30, texts()), std::nullopt);
    }

    TEST_F(AccountPagesTest, explanationListsRateSettlementMinimumAndClosedWithdrawals)
    {
        MelvoraInviteData data;
        data.commissionRatePercent = 30;
        MelvoraCommConfig config;
        config.withdrawFeePercent = 10;
        config.minWithdrawCents = 5000;
        config.withdrawClosed = true;
        // Whole lists are compared, so the order of the lines is part of the check: rate,
        // settlement, minimum, closed notice. The minimum of 5000 cents appears as ¥50.00.
        EXPECT_EQ(melvoraInviteExplanation(data, config, texts()),
            QStringList({ texts().mvCommissionRateWith(30), texts().mvWithdrawSettleWith(27),
                texts().mvMinWithdrawWith(u"¥50.00"_s), texts().mvWithdrawClosed() }));
        // With neither data nor configuration the page still has something to say, the general
        // explanation.
        EXPECT_EQ(melvoraInviteExplanation(std::nullopt, std::nullopt, texts()),
            QStringList({ texts().mvReferralExplain() }));
    }

    TEST_F(AccountPagesTest, withdrawalRefusalsFromTheConfiguration)
    {
        MelvoraCommConfig config;
        config.minWithdrawCents = 5000;
        // One cent short is refused, while exactly the minimum is allowed on the next line.
        EXPECT_EQ(melvoraWithdrawRefusal(config, 4999, texts()), texts().mvBelowMinWithdrawWith(u"¥50.00"_s));
        EXPECT_EQ(melvoraWithdrawRefusal(config, 5000, texts()), std::nullopt);
        config.withdrawClosed = true;
        // 9000 is well over the minimum, so the refusal can come just from the closed flag.
        EXPECT_EQ(melvoraWithdrawRefusal(config, 9000, texts()), texts().mvWithdrawClosed());
        // An unknown configuration does not block the request on this side.
        EXPECT_EQ(melvoraWithdrawRefusal(std::nullopt, 1, texts()), std::nullopt);

        // The closed flag as the service writes it.
        const std::pair<const char *, bool> closed[] = {
            { R"({"withdraw_close": 1})", true },
            { R"({"withdraw_close": "1"})", true },
            { R"({"withdraw_close": true})", true },
            { R"({"withdraw_close": 0})", false },
            { R"({"withdraw_close": "0"})", false },
            { R"({"withdraw_close": false})", false },
            { R"({})", false },
        };
        // This flag also accepts the text "1", so it must not be read with the strict flag rule
        // that takes just 1 and true.
        for (const auto &[json, expected] : closed)
            EXPECT_EQ(MelvoraCommConfig::fromJson(Json::parse(json)).withdrawClosed, expected) << json;
    }

    TEST_F(AccountPagesTest, statSizesAtTheUnitBorders)
    {
        // The unit is chosen from the byte count before rounding, so 1048575 shows as "1024.0 KB"
        // and not "1.0 MB". GB has two decimals, KB and MB one, and a negative count stays in
        // plain bytes.
        const std::pair<qint64, const char *> cases[] = {
            { 0, "0 B" },
            { 1023, "1023 B" },
            { 1024, "1.0 KB" },
            { 1536, "1.5 KB" },
            { 1048575, "1024.0 KB" },
            { 1048576, "1.0 MB" },
            { 1073741823, "1024.0 MB" },
            { 1073741824, "1.00 GB" },
            { 5368709120, "5.00 GB" },
            { -5, "-5 B" },
        };
        for (const auto &[bytes, text] : cases)
            EXPECT_EQ(melvoraStatSize(bytes), QString::fromUtf8(text)) << bytes;
    }

    TEST_F(AccountPagesTest, statTotalsAndBarsAgainstTheBusiestDay)
    {
        // The fields are the time, then upload and download. The days sum to 400, 0 and 200, so
        // the peak is 400 and the last bar is 200 / 400 = 0.5.
        const QList<MelvoraTrafficLog> logs { { 0, 100, 300 }, { 86400, 0, 0 }, { 172800, 50, 150 } };
        const MelvoraStatSummary summary = MelvoraStatSummary::of(logs);
        EXPECT_EQ(summary.upload, 150);
        EXPECT_EQ(summary.download, 450);
        EXPECT_EQ(summary.total(), 600);
        EXPECT_EQ(summary.peak, 400);
        EXPECT_DOUBLE_EQ(summary.fraction(logs[0]), 1.0);
        EXPECT_DOUBLE_EQ(summary.fraction(logs[1]), 0.0);
        EXPECT_DOUBLE_EQ(summary.fraction(logs[2]), 0.5);

        // When no day has traffic the peak is 0, and the bar must come out as 0 without a division
        // by it.
        const MelvoraStatSummary idle = MelvoraStatSummary::of({ { 0, 0, 0 }, { 1, 0, 0 } });
        EXPECT_EQ(idle.peak, 0);
        EXPECT_DOUBLE_EQ(idle.fraction({ 0, 0, 0 }), 0.0);
        EXPECT_EQ(MelvoraStatSummary::of({}).total(), 0);
        // A time of 0 means no date, so it must not show as a day in 1970.
        EXPECT_EQ(melvoraStatDay(0), QString());
    }

    TEST_F(AccountPagesTest, noticeHtmlBecomesPlainText)
    {
        // Breaks and list items turn into lines before the tags are dropped, or the words would
        // run together. Four breaks in a row shrink to one empty line. Dropping a tag keeps the
        // text between its ends, as the script row shows.
        const std::pair<const char *, const char *> cases[] = {
            { "one<br>two", "one\ntwo" },
            { "one<BR />two", "one\ntwo" },
            { "<ul><li>a</li><li class=\"x\">b</li></ul>", "• a\n• b" },
            { "<p>x</p><p>y</p>", "x\ny" },
            { "<b>bold</b> <i>it</i>", "bold it" },
            { "a&nbsp;b &amp; c &lt;d&gt; &quot;e&quot; &#39;f&#39;", "a b & c <d> \"e\" 'f'" },
            { "&amp;lt;", "<" },
            { "a<br><br><br><br>b", "a\n\nb" },
            { "  <p> padded </p>  ", "padded" },
            { "<script>alert(1)</script>text", "alert(1)text" },
        };
        for (const auto &[html, text] : cases)
            EXPECT_EQ(melvoraNoticePlainText(QString::fromUtf8(html)), QString::fromUtf8(text)) << html;
        EXPECT_EQ(melvoraNoticeDate(std::nullopt), QString());
        EXPECT_EQ(melvoraNoticeDate(0), QString());
    }

    TEST_F(AccountPagesTest, remoteInviteBaseTakesOnlyAUsableServiceAddress)
    {
        // The base is shared by the whole process, so the starting value is kept here and put back
        // at the end. The checks are `EXPECT`s, so a failed one does not skip that last step.
        const QString builtIn = melvoraInviteBase();
        MelvoraRemoteInviteBase target;
        target.applyRemote(Json(nullptr));
        EXPECT_EQ(melvoraInviteBase(), builtIn);
        // Plain HTTP is refused although the host is right; the next case has HTTPS but a foreign
        // host. Either way the base in force stays.
        target.applyRemote(Json("http://melvora.com/invite"));
        EXPECT_EQ(melvoraInviteBase(), builtIn);
        target.applyRemote(Json("https://evil.example/invite"));
        EXPECT_EQ(melvoraInviteBase(), builtIn);
        target.applyRemote(Json("https://melvora.com/invite"));
        EXPECT_EQ(melvoraInviteBase(), u"https://melvora.com/invite"_s);
        setMelvoraInviteBase(builtIn);
    }

    // The unread flag.

    MelvoraNotice notice(qint64 id, std::optional<qint64> createdAt)
    {
        MelvoraNotice made;
        made.id = id;
        made.createdAt = createdAt;
        return made;
    }

    // Plays the part of the service and of time for the unread flag. A test fills `served`, starts
    // a check and reads what was stored.
    class NoticeUnreadTest : public testing::Test
    {
    protected:
        NoticeUnreadTest()
            : preferences(dir.filePath(u"prefs.json"_s))
            , clock(QDateTime::fromSecsSinceEpoch(now, Qt::UTC))
            , unread(preferences, clock, [this](QString token) { return fetch(std::move(token)); })
        {
        }

        QCoro::Task<QList<MelvoraNotice>> fetch(QString token)
        {
            // Recorded before any waiting, so a test can tell that a check is under way while its
            // answer is still held back.
            fetchedWith.append(token);
            if (hold) {
                auto waiting = hold->task();
                co_await std::move(waiting);
            }
            // A copy: co_return of a member would move it out.
            QList<MelvoraNotice> answer = served;
            co_return answer;
        }

        // Reads the preference itself and not the object's own state, so it shows what a later run
        // would find. It is empty until an id has been stored.
        std::optional<qint64> storedId() const
        {
            return preferences.getInt(QString::fromLatin1(MelvoraNoticeUnread::preferenceKey));
        }

        /// Lets the scheduled check run and finish.
        void settle()
        {
            // Moving the clock by nothing is enough to release a check scheduled without delay.
            clock.advance(0ms);
            EXPECT_TRUE(TestWait::until([&] { return checksDone(); }));
        }
        // Turns true as soon as `fetch` has been entered, so the flag may not be updated yet. That
        // is why the tests go on to wait for the flag or run another check, and why they clear the
        // list before settling again.
        bool checksDone() const { return !fetchedWith.isEmpty(); }

        static constexpr qint64 now = 1'750'000'000;
        // Members are built in this order and destroyed in reverse. `unread` comes last because it
        // is given the preferences, the clock and a callback into this fixture, and they must
        // outlive it.
        QTemporaryDir dir;
        Preferences preferences;
        FakeClock clock;
        QList<MelvoraNotice> served;
        QStringList fetchedWith;
        // Empty by default, which lets `fetch` answer at once. A test that needs a check stopped
        // halfway fills it first and completes it later.
        std::optional<Completer<>> hold;
        MelvoraNoticeUnread unread;
    };

    TEST_F(NoticeUnreadTest, firstRunCountsTheLastWeekAsUnreadAndOpeningClearsIt)
    {
        served = { notice(5, now - 30 * 86400), notice(7, now - 86400) };
        unread.followSession(u"token-a"_s);
        settle();
        EXPECT_TRUE(TestWait::until([&] { return unread.unread(); }));
        // On a first run the newest notice older than a week, id 5, becomes the stored mark.
        // Notice 7 is a day old and above it, hence unread.
        EXPECT_EQ(storedId(), 5);

        runTask(unread.markSeen(served));
        EXPECT_FALSE(unread.unread());
        EXPECT_EQ(storedId(), 7);

        // The next check finds nothing newer.
        runTask(unread.check());
        EXPECT_FALSE(unread.unread());
        // Id 8 is above the stored 7, which raises the flag again.
        served.append(notice(8, now));
        runTask(unread.check());
        EXPECT_TRUE(unread.unread());
    }

    TEST_F(NoticeUnreadTest, firstRunWithOnlyOldNoticesStaysRead)
    {
        // Eight days is outside the week, and a notice without a date counts as old too, so the
        // mark goes straight to 4.
        served = { notice(3, now - 8 * 86400), notice(4, std::nullopt) };
        unread.followSession(u"token-a"_s);
        settle();
        // A flag that stays down cannot be waited for, so a complete check is run before looking
        // at it.
        runTask(unread.check());
        EXPECT_FALSE(unread.unread());
        EXPECT_EQ(storedId(), 4);
    }

    TEST_F(NoticeUnreadTest, anEmptyAnswerNeverStoresAnIdNorRaisesTheFlag)
    {
        unread.followSession(u"token-a"_s);
        settle();
        runTask(unread.check());
        EXPECT_FALSE(unread.unread());
        // Storing an id here would end the first-run state although no notice has been seen.
        EXPECT_EQ(storedId(), std::nullopt);
    }

    TEST_F(NoticeUnreadTest, aTokenChangeRestartsTheTimerAndASignOutStopsIt)
    {
        served = { notice(9, now) };
        unread.followSession(u"token-a"_s);
        settle();
        EXPECT_TRUE(TestWait::until([&] { return unread.unread(); }));
        EXPECT_TRUE(unread.isPolling());

        // Another account: flag down until its own check, which runs at once.
        fetchedWith.clear();
        unread.followSession(u"token-b"_s);
        // Looked at before the clock moves: the flag of the former account must not show for the
        // new one.
        EXPECT_FALSE(unread.unread());
        settle();
        EXPECT_EQ(fetchedWith.value(0), u"token-b"_s);
        // Notice 9 was not marked seen, so the check for the new token raises the flag again.
        EXPECT_TRUE(TestWait::until([&] { return unread.unread(); }));

        // Every 30 minutes after that.
        fetchedWith.clear();
        clock.advance(MelvoraNoticeUnread::interval);
        // Exactly one fetch per interval; a timer left over from the first token would add
        // another.
        EXPECT_TRUE(TestWait::until([&] { return fetchedWith.size() == 1; }));

        // No token stands for a sign-out, which must lower the flag and stop the timer.
        unread.followSession(std::nullopt);
        EXPECT_FALSE(unread.unread());
        EXPECT_FALSE(unread.isPolling());
        fetchedWith.clear();
        // Two whole intervals pass, so a timer still running would have come due.
        clock.advance(MelvoraNoticeUnread::interval * 2);
        EXPECT_TRUE(fetchedWith.isEmpty());
    }

    TEST_F(NoticeUnreadTest, aCheckStartedBeforeMarkSeenDoesNotRaiseTheFlagAgain)
    {
        // A stored id keeps this from being a first run: notice 2 is plainly newer than 1, and a
        // check left alone would raise the flag.
        runTask(preferences.setInt(QString::fromLatin1(MelvoraNoticeUnread::preferenceKey), 1));
        served = { notice(2, now) };
        unread.followSession(u"token-a"_s);
        // Has to be set before the check starts, otherwise `fetch` answers at once and there is no
        // gap for `markSeen`.
        hold.emplace();
        // The task is kept so that it can be run to its end after the notices are marked.
        auto checking = unread.check();
        EXPECT_TRUE(TestWait::until([&] { return !fetchedWith.isEmpty(); }));
        // The page opens and marks the notices seen while the check waits.
        runTask(unread.markSeen(served));
        // The held answer still contains notice 2, but the stored mark has meanwhile moved from 1
        // to 2. The check must judge by the new mark, not the one from when it began.
        hold->complete();
        // Waits for the check to finish, since the flag would be down before that in any case and
        // the test would prove nothing.
        runTask(std::move(checking));
        EXPECT_FALSE(unread.unread());
        EXPECT_EQ(storedId(), 2);
    }
}
