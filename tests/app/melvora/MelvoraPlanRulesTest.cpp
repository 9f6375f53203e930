/*
 * Pins down the verdicts on a user's plan: trial stage, expiry, lack of a plan and data left.
 * Users are built relative to one fixed instant, which reaches the rules in milliseconds while the
 * expiry in the user is in seconds. Tables cover the boundaries and the ends of the integer range,
 * and a movable clock shows the stage changing as time passes.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "FakeClock.h"
#include "melvora/MelvoraPlanRules.h"

using namespace Qt::StringLiterals;

// GoogleTest finds this by argument-dependent lookup, so it stays in the enum's own namespace;
// inside the unnamed one below it would be missed, and failures would not show the stage by name.
inline void PrintTo(MelvoraTrialStage stage, std::ostream *out)
{
    *out << toString(stage).toStdString();
}

namespace
{
    constexpr qint64 gib = 1073741824;
    constexpr qint64 mib = 1048576;
    // Fixed, so that the verdicts don't depend on the day of the run.
    constexpr qint64 nowSeconds = 1800000000;
    constexpr qint64 nowMs = nowSeconds * 1000;
    constexpr qint64 hour = 3600;

    // expiresIn counts seconds from nowSeconds and may be negative; without it expiredAt keeps its
    // initial value. All use goes into download, upload stays untouched.
    MelvoraUser trial(qint64 quota, qint64 used, std::optional<qint64> expiresIn)
    {
        MelvoraUser user;
        user.planId = 18;
        user.transferEnable = quota;
        user.download = used;
        if (expiresIn)
            user.expiredAt = nowSeconds + *expiresIn;
        return user;
    }

    TEST(MelvoraPlanRules, trialStagesByDataAndTime)
    {
        struct Case
        {
            const char *name;
            MelvoraUser user;
            MelvoraTrialStage stage;
        };
        // Its whole quota is spent, which would make a trial used; the plan id alone turns the
        // stage into none.
        MelvoraUser paid = trial(gib, gib, 30 * 24 * hour);
        paid.planId = 3;
        // A stage of none can't prove that this is a trial, since a paid plan gives none too; the
        // melvoraIsTrialPlan check below settles that.
        MelvoraUser namedTrial = trial(gib, 0, 30 * 24 * hour);
        namedTrial.planId = 7;
        namedTrial.planName = u"新用户验证包（7天）"_s;
        // Of 1024 MiB, 60 left is low, while 40 left already counts as used. With 300 left the
        // data is no reason, so time decides: 48 hours give none, 12 hours give low. One second
        // past the expiry outweighs an untouched quota. With a zero quota nothing is left either,
        // yet the stage is not used; only the approaching expiry can make it low.
        const QList<Case> cases {
            { "60 MiB left of 1 GiB is low", trial(gib, gib - 60 * mib, 30 * 24 * hour), MelvoraTrialStage::low },
            { "40 MiB left is used", trial(gib, gib - 40 * mib, 30 * 24 * hour), MelvoraTrialStage::used },
            { "300 MiB left, 2 days to go", trial(gib, gib - 300 * mib, 48 * hour), MelvoraTrialStage::none },
            { "300 MiB left, 12 hours to go", trial(gib, gib - 300 * mib, 12 * hour), MelvoraTrialStage::low },
            { "expired whatever its data", trial(gib, 0, -1), MelvoraTrialStage::expired },
            { "no quota is never used", trial(0, 0, 30 * 24 * hour), MelvoraTrialStage::none },
            { "no quota is low only by time", trial(0, 0, hour), MelvoraTrialStage::low },
            { "trial marker in the name", namedTrial, MelvoraTrialStage::none },
            { "a paid plan has no stage", paid, MelvoraTrialStage::none },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(melvoraTrialStageAt(c.user, nowMs), c.stage);
        }
        EXPECT_EQ(melvoraTrialStageAt(std::nullopt, nowMs), MelvoraTrialStage::none);
        EXPECT_TRUE(melvoraIsTrialPlan(namedTrial));
        EXPECT_EQ(toString(MelvoraTrialStage::used), u"MelvoraTrialStage.used"_s);
    }

    TEST(MelvoraPlanRules, lackingAndExpiredPlans)
    {
        MelvoraUser noExpiry;
        noExpiry.planId = 3;
        // Zero means no expiry, not a date in 1970.
        noExpiry.expiredAt = 0;
        EXPECT_FALSE(melvoraPlanExpiredAt(noExpiry, nowMs));
        EXPECT_FALSE(melvoraUserLacksPlanAt(noExpiry, nowMs));

        MelvoraUser noPlan;
        // The expiry lies ahead, so only the absent plan can give the verdict.
        noPlan.expiredAt = nowSeconds + hour;
        EXPECT_TRUE(melvoraUserLacksPlanAt(noPlan, nowMs));
        EXPECT_FALSE(melvoraPlanExpiredAt(noPlan, nowMs));

        MelvoraUser expired;
        expired.planId = 3;
        // One second past is enough, and an expired plan also counts as lacking one.
        expired.expiredAt = nowSeconds - 1;
        EXPECT_TRUE(melvoraPlanExpiredAt(expired, nowMs));
        EXPECT_TRUE(melvoraUserLacksPlanAt(expired, nowMs));

        // A user not yet loaded counts as having a plan.
        EXPECT_FALSE(melvoraUserLacksPlanAt(std::nullopt, nowMs));
        EXPECT_FALSE(melvoraIsTrialPlan(std::nullopt));
    }

    TEST(MelvoraPlanRules, followsTheInjectedClock)
    {
        FakeClock clock(QDateTime::fromSecsSinceEpoch(nowSeconds));
        const MelvoraUser user = trial(gib, 0, 2 * 24 * hour);
        EXPECT_EQ(melvoraTrialStage(user, clock), MelvoraTrialStage::none);
        // Of 48 hours 23 remain, which is low although no data was used; the next step of 24 hours
        // goes one hour past the expiry.
        clock.advance(std::chrono::hours(25));
        EXPECT_EQ(melvoraTrialStage(user, clock), MelvoraTrialStage::low);
        clock.advance(std::chrono::hours(24));
        EXPECT_EQ(melvoraTrialStage(user, clock), MelvoraTrialStage::expired);
        EXPECT_TRUE(melvoraPlanExpired(user, clock));
    }

    // The panel's figures reach the rules unchecked; at the ends of the
    // integer range they must neither wrap nor flip a verdict.
    TEST(MelvoraPlanRules, figuresAtTheEndsOfTheRangeSaturate)
    {
        constexpr qint64 most = std::numeric_limits<qint64>::max();
        constexpr qint64 least = std::numeric_limits<qint64>::min();
        struct Case
        {
            const char *name;
            MelvoraUser user;
            MelvoraTrialStage stage;
            bool lacksPlan;
            QString gbLeft;
        };
        // Turned into milliseconds, this expiry would overflow and could land in the past.
        MelvoraUser farExpiry = trial(gib, 0, std::nullopt);
        farExpiry.expiredAt = most;
        // Upload and download together would wrap to -2, which would look like no use at all.
        MelvoraUser overUsed = trial(gib, most, 30 * 24 * hour);
        overUsed.upload = most;
        // The two negative figures would wrap to 0 and leave 1.0 GB. The expected 4294967296.0 GB
        // is 2^32 times 2^30 bytes, so the amount left stops at about 2^62 bytes.
        MelvoraUser negativeUse = trial(gib, least, 30 * 24 * hour);
        negativeUse.upload = least;
        // Quota minus use would wrap to -1 here and look like nothing left.
        MelvoraUser hugeQuota = trial(most, least, 30 * 24 * hour);
        MelvoraUser paidFarExpiry = farExpiry;
        paidFarExpiry.planId = 3;
        const QList<Case> cases {
            { "expiry at the end of time is far away", farExpiry, MelvoraTrialStage::none, false, u"1.0 GB"_s },
            { "paid plan expiring at the end of time", paidFarExpiry, MelvoraTrialStage::none, false, u"1.0 GB"_s },
            { "use beyond the range is all used", overUsed, MelvoraTrialStage::used, false, u"0.0 GB"_s },
            { "negative use beyond the range leaves plenty", negativeUse, MelvoraTrialStage::none, false,
                u"4294967296.0 GB"_s },
            { "largest quota with negative use", hugeQuota, MelvoraTrialStage::none, false, u"4294967296.0 GB"_s },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(melvoraTrialStageAt(c.user, nowMs), c.stage);
            EXPECT_EQ(melvoraUserLacksPlanAt(c.user, nowMs), c.lacksPlan);
            EXPECT_FALSE(melvoraPlanExpiredAt(c.user, nowMs));
            EXPECT_EQ(melvoraGbLeft(c.user), c.gbLeft);
        }
    }

    TEST(MelvoraPlanRules, gigabytesLeft)
    {
        MelvoraUser user;
        user.transferEnable = 3 * gib;
        user.upload = gib;
        // 3 less 1 less 0.5 gives 1.5, counted in units of 2^30 bytes despite the GB label.
        user.download = gib / 2;
        EXPECT_EQ(melvoraGbLeft(user), u"1.5 GB"_s);
        // Use now exceeds the quota by 3 GiB; the result stops at zero instead of turning
        // negative.
        user.download = 5 * gib;
        EXPECT_EQ(melvoraGbLeft(user), u"0.0 GB"_s);
    }
}
