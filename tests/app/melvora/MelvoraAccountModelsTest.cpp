/*
 * Checks how panel JSON is turned into account values when numbers and flags arrive in mixed
 * forms. The first tests fix the rules of the `MelvoraJson` readers; the later ones apply
 * `fromJson` of the user, trial and config models to small literals. Keep the two flag rules apart
 * when changing a reader: some fields accept the text "1" and others refuse it.
 */
#include <gtest/gtest.h>

#include "melvora/MelvoraAccountModels.h"
#include "melvora/MelvoraJson.h"
#include "json/Json.h"

namespace
{
    Json parsed(const char *text)
    {
        return Json::parse(text);
    }

    // One input object and the integer that its member "v" must read as.
    struct LenientIntCase
    {
        const char *json;
        qint64 expected;
    };

    class MelvoraLenientIntTest : public testing::TestWithParam<LenientIntCase>
    {
    };

    TEST_P(MelvoraLenientIntTest, readsNumbersAndTexts)
    {
        const Json object = parsed(GetParam().json);
        // The JSON text is printed on failure, as the generated test names do not show the input.
        EXPECT_EQ(MelvoraJson::lenientInt(MelvoraJson::member(object, "v")), GetParam().expected) << GetParam().json;
    }

    // Numbers lose their fraction toward zero (12.9 gives 12, -12.9 gives -12), but text must be a
    // whole number, so "12.5" gives 0. Missing, null and boolean values give 0 too. The last value
    // is 2^53 + 1, which a `double` cannot hold, so a reader that went through `double` would
    // return 9007199254740992.
    INSTANTIATE_TEST_SUITE_P(Cases, MelvoraLenientIntTest,
        testing::Values(LenientIntCase { R"({})", 0 }, LenientIntCase { R"({"v": 12})", 12 },
            LenientIntCase { R"({"v": "12"})", 12 }, LenientIntCase { R"({"v": "12.5"})", 0 },
            LenientIntCase { R"({"v": 12.9})", 12 }, LenientIntCase { R"({"v": -12.9})", -12 },
            LenientIntCase { R"({"v": 100.0})", 100 }, LenientIntCase { R"({"v": true})", 0 },
            LenientIntCase { R"({"v": null})", 0 }, LenientIntCase { R"({"v": "abc"})", 0 },
            LenientIntCase { R"({"v": 9007199254740993})", 9007199254740993LL }));

    // Stricter than `lenientInt`: the text "1" is not a set flag, and neither is the number 2. The
    // value 1.0 still counts as 1.
    TEST(MelvoraJsonTest, lenientFlagTakesOnlyOneAndTrue)
    {
        const Json object = parsed(R"({"one": 1, "t": true, "s": "1", "two": 2, "f": 1.0, "zero": 0})");
        EXPECT_TRUE(MelvoraJson::lenientFlag(MelvoraJson::member(object, "one")));
        EXPECT_TRUE(MelvoraJson::lenientFlag(MelvoraJson::member(object, "t")));
        EXPECT_TRUE(MelvoraJson::lenientFlag(MelvoraJson::member(object, "f")));
        EXPECT_FALSE(MelvoraJson::lenientFlag(MelvoraJson::member(object, "s")));
        EXPECT_FALSE(MelvoraJson::lenientFlag(MelvoraJson::member(object, "two")));
        EXPECT_FALSE(MelvoraJson::lenientFlag(MelvoraJson::member(object, "zero")));
        EXPECT_FALSE(MelvoraJson::lenientFlag(MelvoraJson::member(object, "missing")));
    }

    TEST(MelvoraJsonTest, roundsHalvesAwayFromZero)
    {
        EXPECT_EQ(MelvoraJson::roundHalfAwayFromZero(2.5), 3);
        // Adding 0.5 and taking the floor would give -2 here, so negative halves need their own
        // care.
        EXPECT_EQ(MelvoraJson::roundHalfAwayFromZero(-2.5), -3);
        EXPECT_EQ(MelvoraJson::roundHalfAwayFromZero(2.49), 2);
    }

    TEST(MelvoraUserTest, readsUsageAndRemain)
    {
        // The text "1024" and the fraction 2048.7 are both read leniently, so the rest is 10240 -
        // 1024 - 2048 = 7168.
        const MelvoraUser user
            = MelvoraUser::fromJson(parsed(R"({"u": "1024", "d": 2048.7, "transfer_enable": 10240})"));
        EXPECT_EQ(user.upload, 1024);
        EXPECT_EQ(user.download, 2048);
        EXPECT_EQ(user.remain(), 7168);
        EXPECT_DOUBLE_EQ(user.remainRatio(), 7168.0 / 10240.0);
    }

    TEST(MelvoraUserTest, remainStaysWithinQuota)
    {
        // Usage of 18000 exceeds the quota of 10240, and the rest stops at 0 instead of going to
        // -7760.
        const MelvoraUser over = MelvoraUser::fromJson(parsed(R"({"u": 9000, "d": 9000, "transfer_enable": 10240})"));
        EXPECT_EQ(over.remain(), 0);
        EXPECT_EQ(over.remainRatio(), 0.0);
        // With no quota the ratio has to be 0 without dividing by it.
        const MelvoraUser none = MelvoraUser::fromJson(parsed(R"({"u": 1, "transfer_enable": 0})"));
        EXPECT_EQ(none.remain(), 0);
        EXPECT_EQ(none.remainRatio(), 0.0);
        // Adding these two values would overflow a signed 64-bit integer, so the sum needs a guard
        // before it is compared with the quota.
        const MelvoraUser huge = MelvoraUser::fromJson(
            parsed(R"({"u": 9223372036854775807, "d": 9223372036854775807, "transfer_enable": 10})"));
        EXPECT_EQ(huge.remain(), 0);
    }

    TEST(MelvoraUserTest, readsOptionalFieldsLeniently)
    {
        EXPECT_FALSE(MelvoraUser::fromJson(parsed(R"({"expired_at": null})")).expiredAt);
        EXPECT_FALSE(MelvoraUser::fromJson(parsed(R"({})")).expiredAt);
        // Null or missing means no expiry is known, but unreadable text is a present value of 0.
        // The comparison with 0 would fail on an empty optional.
        EXPECT_EQ(MelvoraUser::fromJson(parsed(R"({"expired_at": "abc"})")).expiredAt, 0);
        // The name is read from a plan object; plain text in its place gives no name.
        EXPECT_FALSE(MelvoraUser::fromJson(parsed(R"({"plan": "Pro"})")).planName);
        EXPECT_EQ(MelvoraUser::fromJson(parsed(R"({"plan": {"name": "Pro"}})")).planName, u"Pro");
        EXPECT_EQ(MelvoraUser::fromJson(parsed(R"({"email": "a@b.c", "device_limit": "3"})")).deviceLimit, 3);
    }

    // Unlike `lenientFlag`, this field also takes the text "1". The word "true" as text and the
    // number 2 remain unset.
    TEST(MelvoraUserTest, renewRestartTakesOneInAnyForm)
    {
        EXPECT_TRUE(MelvoraUser::fromJson(parsed(R"({"mw_renew_restart": "1"})")).renewRestart);
        EXPECT_TRUE(MelvoraUser::fromJson(parsed(R"({"mw_renew_restart": 1})")).renewRestart);
        EXPECT_TRUE(MelvoraUser::fromJson(parsed(R"({"mw_renew_restart": true})")).renewRestart);
        EXPECT_FALSE(MelvoraUser::fromJson(parsed(R"({"mw_renew_restart": "true"})")).renewRestart);
        EXPECT_FALSE(MelvoraUser::fromJson(parsed(R"({"mw_renew_restart": 2})")).renewRestart);
    }

    TEST(MelvoraTrialStatusTest, readsFlags)
    {
        // `eligible` follows the strict flag rule, so the text "1" reads as false while the number
        // 1 beside it reads as true.
        EXPECT_EQ(MelvoraTrialStatus::fromJson(parsed(R"({"eligible": "1", "has_active_paid_plan": 1})")),
            (MelvoraTrialStatus { false, true }));
        EXPECT_EQ(MelvoraTrialStatus::fromJson(parsed(R"({"eligible": true})")), (MelvoraTrialStatus { true, false }));
    }

    TEST(MelvoraClientConfigTest, defaultsCaptchaType)
    {
        EXPECT_EQ(MelvoraClientConfig::fromJson(parsed(R"({})")), MelvoraClientConfig::defaults());
        // An explicit null falls back to the default type just as a missing field does.
        EXPECT_EQ(MelvoraClientConfig::fromJson(parsed(R"({"captcha_type": null})")).captchaType, u"recaptcha-v3");
        const MelvoraClientConfig config = MelvoraClientConfig::fromJson(parsed(
            R"({"is_email_verify": 1, "is_captcha": true, "captcha_type": "turnstile", "turnstile_site_key": "k"})"));
        EXPECT_TRUE(config.isEmailVerify);
        EXPECT_TRUE(config.isCaptcha);
        EXPECT_EQ(config.captchaType, u"turnstile");
        EXPECT_EQ(config.turnstileSiteKey, u"k");
        // A key that was not sent stays absent and is not turned into an empty string.
        EXPECT_FALSE(config.recaptchaV3SiteKey);
    }
}
