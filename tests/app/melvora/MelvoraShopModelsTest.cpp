/*
 * Feeds short JSON replies to the shop and support models and checks the fields and display texts
 * they yield. A reply goes from text through parsed() to a static reader such as fromJson, and the
 * tests then look at the stored values or at texts and sums derived from them. The replies mix
 * numbers, numeric strings, nulls and wrong types, because the rules for what is accepted differ
 * from field to field. Prices are held in cents, and an empty optional stands for an unknown
 * value, which is kept apart from 0. The tests share nothing but the English texts loaded before
 * each one.
 */
#include <gtest/gtest.h>

#include <limits>

#include "l10n/AppLocalizations.h"
#include "l10n/Locale.h"
#include "melvora/MelvoraShopModels.h"
#include "melvora/MelvoraSupportModels.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    class MelvoraShopModelsTest : public testing::Test
    {
    protected:
        // Fallback names and period labels such as "Plan" and "Yearly" come from the loaded
        // language, so the literals expected below hold only with English in place.
        void SetUp() override { AppLocalizations::load(Locale(u"en"_s)); }

        // Decodes the text into a JSON value. Json(text) instead makes a JSON string that holds
        // the text, and the tag tests depend on that difference.
        static Json parsed(const char *text) { return Json::parse(text); }
    };

    TEST_F(MelvoraShopModelsTest, planPricesAndPeriods)
    {
        // A price of 0 means the period is not offered, so only the yearly one remains, and its
        // price is read from a numeric string. The missing name falls back to "Plan".
        const MelvoraPlan plan = MelvoraPlan::fromJson(parsed(R"({"id":"7","month_price":0,"year_price":"12000"})"));
        ASSERT_EQ(plan.periods.size(), 1);
        EXPECT_EQ(plan.periods.first(), (MelvoraPlanPeriod { u"year_price"_s, u"Yearly"_s, 365, 12000 }));
        EXPECT_EQ(plan.priceRangeText(), u"¥120"_s);
        EXPECT_EQ(plan.id, 7);
        EXPECT_EQ(plan.name, u"Plan"_s);

        // Prices may sit at the top level or under "prices". The quarter price is found only in
        // the nested object, while "100.0" is not a whole-number string and adds no period, which
        // leaves two.
        const MelvoraPlan nested = MelvoraPlan::fromJson(parsed(
            R"({"month_price":1000.9,"prices":{"month_price":500,"quarter_price":"2550","half_year_price":"100.0"}})"));
        ASSERT_EQ(nested.periods.size(), 2);
        EXPECT_EQ(nested.periods.at(0).cents, 1000); // the top-level key wins, truncated
        EXPECT_EQ(nested.periods.at(1).cents, 2550);
        EXPECT_EQ(nested.minPriceCents(), 1000);
        EXPECT_EQ(nested.maxPriceCents(), 2550);
        // The lowest price, 1000 cents, differs from the highest, 2550, so the text shows the
        // lowest with "From".
        EXPECT_EQ(nested.priceRangeText(), u"From ¥10"_s);

        // Two periods at the same price leave no range to announce, so "From" is absent. 999 cents
        // is not a whole amount and keeps its two decimals.
        const MelvoraPlan equal = MelvoraPlan::fromJson(parsed(R"({"month_price":999,"onetime_price":999})"));
        EXPECT_EQ(equal.priceRangeText(), u"¥9.99"_s);
    }

    TEST_F(MelvoraShopModelsTest, planFields)
    {
        // Limits that cannot be read, such as "fast", and a negative reset price become empty
        // optionals rather than 0 or -5. The markup in the content is passed through unchanged.
        const MelvoraPlan plan = MelvoraPlan::fromJson(parsed(
            R"({"name":"Pro","transfer_enable":"300","speed_limit":"fast","reset_price":"-5","content":"<b>x</b>"})"));
        EXPECT_EQ(plan.transferEnable, 300);
        EXPECT_FALSE(plan.speedLimit);
        EXPECT_FALSE(plan.resetPriceCents);
        EXPECT_EQ(plan.content, u"<b>x</b>"_s);
        // A fractional JSON number is cut to 100, not rounded to 101, and the boolean in the other
        // field does not disturb it.
        EXPECT_EQ(MelvoraPlan::fromJson(parsed(R"({"speed_limit":100.7,"transfer_enable":true})")).speedLimit, 100);
    }

    TEST_F(MelvoraShopModelsTest, tags)
    {
        // The value here is a JSON string whose text is itself an array. It is decoded, each tag
        // is trimmed, and the one that is blank after trimming is dropped.
        EXPECT_EQ(
            MelvoraPlan::parseTags(Json(R"( ["fast", " ", "stable "])")), (QStringList { u"fast"_s, u"stable"_s }));
        // Text that does not decode to an array gives no tags at all; commas are not treated as
        // separators.
        EXPECT_TRUE(MelvoraPlan::parseTags(Json("fast,stable")).isEmpty());
        EXPECT_TRUE(MelvoraPlan::parseTags(Json("[broken")).isEmpty());
        // At most four tags are kept, so two of these six are cut.
        EXPECT_EQ(MelvoraPlan::parseTags(parsed(R"(["a","b","c","d","e","f"])")).size(), 4);
        // A null among plan tags turns into the word "null", whereas notice tags, tested further
        // down, leave nulls out.
        EXPECT_EQ(MelvoraPlan::parseTags(parsed(R"([null, 5])")), (QStringList { u"null"_s, u"5"_s }));
        // Tags written as a JSON text are decoded with the same nesting bound
        // as the answer that carries them.
        const std::string deep = "[" + std::string(1000000, '[') + std::string(1000000, ']') + "]";
        EXPECT_TRUE(MelvoraPlan::parseTags(Json(deep)).isEmpty());
        // Moderate nesting is accepted: an element that is itself an array stays one tag, written
        // as its JSON text.
        EXPECT_EQ(MelvoraPlan::parseTags(Json(R"(["a", [["b"]]])")), (QStringList { u"a"_s, u"[[\"b\"]]"_s }));
    }

    TEST_F(MelvoraShopModelsTest, periodTexts)
    {
        // Years count 360 days and months 30. 360 divides by both, so the year form has to win
        // over "12 months". 365, 730 and 1095 divide by neither and are shown in days, and 0
        // stands for a one-time purchase.
        const std::pair<qint64, QString> durations[] = {
            { 30, u"1 months"_s },
            { 90, u"3 months"_s },
            { 180, u"6 months"_s },
            { 365, u"365 days"_s },
            { 730, u"730 days"_s },
            { 1095, u"1095 days"_s },
            { 0, u"One-time"_s },
            { 360, u"1 year"_s },
            { 720, u"2 years"_s },
        };
        for (const auto &[days, text] : durations) {
            const MelvoraPlanPeriod period { u"k"_s, u"l"_s, days, 100 };
            EXPECT_EQ(period.durationText(), text) << days;
        }
        // Whole amounts lose their decimals here, 3000 cents giving ¥30. The amount text of an
        // order keeps them and shows ¥30.00 for the same sum.
        EXPECT_EQ((MelvoraPlanPeriod { {}, {}, 30, 3000 }).priceText(), u"¥30"_s);
        EXPECT_EQ((MelvoraPlanPeriod { {}, {}, 30, 1250 }).priceText(), u"¥12.50"_s);
    }

    TEST_F(MelvoraShopModelsTest, orders)
    {
        // Once a plan object is present its name decides, even if that is only the fallback
        // "Plan", so "Other" is ignored. A status outside the known ones still gets a text.
        const MelvoraOrder order = MelvoraOrder::fromJson(parsed(
            R"({"trade_no":"T1","plan":{"id":1},"plan_name":"Other","total_amount":3000,"status":7,"type":"2"})"));
        EXPECT_EQ(order.planName, u"Plan"_s);
        EXPECT_EQ(order.amountText(), u"¥30.00"_s);
        EXPECT_EQ(order.statusText(), u"Unknown"_s);
        EXPECT_EQ(order.type, 2);
        EXPECT_FALSE(order.entitlements);
        // Without a plan object, plan_name is used. Status and amount are read from numeric
        // strings, but the type "x" is left empty instead of becoming 0.
        const MelvoraOrder named
            = MelvoraOrder::fromJson(parsed(R"({"plan_name":"Basic","status":"3","type":"x","total_amount":"5"})"));
        EXPECT_EQ(named.planName, u"Basic"_s);
        EXPECT_EQ(named.statusText(), u"Completed"_s);
        EXPECT_FALSE(named.type);
        EXPECT_EQ(named.amountText(), u"¥0.05"_s);
        EXPECT_EQ(named.tradeNo, QString());
        // The type accepts the string "2" but not the floating-point number 2.0. Zero available
        // bytes is a valid amount, so the entitlements are kept.
        const MelvoraOrder previewed = MelvoraOrder::fromJson(parsed(
            R"({"type":2.0,"mw_checkout_entitlements":{"action":"restart","expected_available_bytes":0,"expired_reset":true}})"));
        EXPECT_FALSE(previewed.type);
        ASSERT_TRUE(previewed.entitlements);
        EXPECT_EQ(previewed.entitlements->action, u"restart"_s);
        EXPECT_TRUE(previewed.entitlements->expiredReset);
    }

    TEST_F(MelvoraShopModelsTest, repliesThatAreNotObjectsReadAsEmpty)
    {
        // fromJson fills in the fallback name even when it has nothing to read, so a default plan
        // matches only after its name is set.
        MelvoraPlan unnamedPlan;
        unnamedPlan.name = u"Plan"_s;
        // The array holds a usable object on purpose: readers must not reach into it and take the
        // first element.
        for (const char *reply : { R"([{"id":1}])", R"("text")", R"(null)" }) {
            const Json value = parsed(reply);
            EXPECT_EQ(MelvoraPlan::fromJson(value), unnamedPlan) << reply;
            EXPECT_EQ(MelvoraTicket::fromJson(value), MelvoraTicket {}) << reply;
            EXPECT_EQ(MelvoraInviteData::fromJson(value), MelvoraInviteData {}) << reply;
            EXPECT_FALSE(MelvoraPayMethod::fromJson(value).handlingFeeFixed) << reply;
        }
    }

    TEST_F(MelvoraShopModelsTest, entitlements)
    {
        // Flags need a real boolean, so the number 1 does not set discardsAddon. A null expiry is
        // allowed and leaves the date empty.
        const Json value = parsed(
            R"({"action":"renew","expected_available_bytes":100,"expected_expired_at":null,"resets_usage":true,"discards_addon":1})");
        const auto full = MelvoraCheckoutEntitlements::parse(&value);
        ASSERT_TRUE(full);
        EXPECT_EQ(full->action, u"renew"_s);
        EXPECT_TRUE(full->resetsUsage);
        EXPECT_FALSE(full->discardsAddon);
        EXPECT_FALSE(full->expectedExpiredAt);
        // One bad required field rejects the whole block rather than leaving a default in it. This
        // is stricter than the plan fields: byte counts sent as strings, negative or fractional
        // are refused, as are a missing or unsupported action and an expiry given as text.
        for (const char *bad : { R"({"action":"renew","expected_available_bytes":"100"})",
                 R"({"action":"renew","expected_available_bytes":-1})",
                 R"({"action":"renew","expected_available_bytes":1.5})",
                 R"({"action":"upgrade","expected_available_bytes":1})",
                 R"({"action":"reset","expected_available_bytes":1,"expected_expired_at":"5"})", R"([])",
                 R"({"expected_available_bytes":1})", R"({"action":null,"expected_available_bytes":1})",
                 R"({"action":"renew","expected_available_bytes":null})" }) {
            const Json badValue = parsed(bad);
            EXPECT_FALSE(MelvoraCheckoutEntitlements::parse(&badValue)) << bad;
        }
    }

    TEST_F(MelvoraShopModelsTest, handlingFees)
    {
        // Yields the fee in cents for an amount in cents, or an empty optional when the fee cannot
        // be known.
        const auto fee = [](const char *json, qint64 amount) {
            return MelvoraPayMethod::fromJson(Json::parse(json)).feeFor(amount);
        };
        // 0.6 percent of 1000 is 6, and the fixed 10 brings it to 16.
        EXPECT_EQ(fee(R"({"handling_fee_fixed":10,"handling_fee_percent":0.6})", 1000), 16);
        EXPECT_EQ(fee(R"({"handling_fee_fixed":"0","handling_fee_percent":"2.5"})", 100), 3); // 2.5 rounds up
        // The fixed part is cut to whole cents, so 7.9 counts as 7 and is not rounded to 8.
        EXPECT_EQ(fee(R"({"handling_fee_fixed":7.9,"handling_fee_percent":0})", 100), 7);
        // Both parts are required; a percentage alone does not imply a fixed part of 0.
        EXPECT_FALSE(fee(R"({"handling_fee_percent":1})", 100));
        // A fee sent as null is unknown, as a missing one is: never a fee of 0.
        EXPECT_FALSE(fee(R"({"handling_fee_fixed":null,"handling_fee_percent":"2.5"})", 100));
        EXPECT_FALSE(fee(R"({"handling_fee_fixed":"3","handling_fee_percent":null})", 100));
        EXPECT_FALSE(fee(R"({"handling_fee_fixed":null,"handling_fee_percent":null})", 100));
        // An unreadable or negative value in either part makes the whole fee unknown, and the
        // other part is not charged alone.
        EXPECT_FALSE(fee(R"({"handling_fee_fixed":1,"handling_fee_percent":"abc"})", 100));
        EXPECT_FALSE(fee(R"({"handling_fee_fixed":-1,"handling_fee_percent":1})", 100));
        EXPECT_FALSE(fee(R"({"handling_fee_fixed":1,"handling_fee_percent":-1})", 100));
        const MelvoraPayMethod method = MelvoraPayMethod::fromJson(Json::parse(R"({"id":"3","name":null})"));
        EXPECT_EQ(method.id, 3);
        EXPECT_EQ(method.name, u"Online payment"_s);
        EXPECT_EQ(toString(MelvoraCheckoutKind::qrcode), u"MelvoraCheckoutKind.qrcode"_s);
    }

    TEST_F(MelvoraShopModelsTest, noticesTicketsAndTraffic)
    {
        // Notice tags keep their spaces, drop nulls and turn numbers into text. A null title reads
        // as empty, not as the word "null".
        const MelvoraNotice notice
            = MelvoraNotice::fromJson(parsed(R"({"id":"4","title":null,"tags":[" a ",null,3],"created_at":null})"));
        EXPECT_EQ(notice.id, 4);
        EXPECT_EQ(notice.title, QString());
        EXPECT_EQ(notice.tags, (QStringList { u" a "_s, u"3"_s }));
        EXPECT_FALSE(notice.createdAt);

        // The bare string is not a message object and is skipped, leaving two of three entries.
        // Only the number 1 marks a message as the user's own; the string "1" does not.
        const MelvoraTicket ticket = MelvoraTicket::fromJson(parsed(
            R"({"id":1,"subject":"s","message":[{"message":"hi","is_me":"1"},"text",{"message":"yo","is_me":1}]})"));
        ASSERT_EQ(ticket.messages.size(), 2);
        EXPECT_FALSE(ticket.messages.at(0).isMe);
        EXPECT_TRUE(ticket.messages.at(1).isMe);

        EXPECT_EQ(MelvoraTrafficLog::fromJson(parsed(R"({"record_at":"10","u":1.5,"d":"2"})")),
            (MelvoraTrafficLog { 10, 1, 2 }));
    }

    TEST_F(MelvoraShopModelsTest, inviteData)
    {
        // "stat" is read by position: index 0 gives the invited count and index 2 the pending
        // commission. With three entries the later figures stay 0. Codes may be objects or plain
        // strings, and other entries are skipped.
        const MelvoraInviteData short3
            = MelvoraInviteData::fromJson(parsed(R"({"stat":[5,9,300],"codes":[{"code":"A"},"B",7,{"code":null}]})"));
        EXPECT_EQ(short3.invitedCount, 5);
        EXPECT_EQ(short3.pendingCommissionCents, 300);
        EXPECT_EQ(short3.commissionRatePercent, 0);
        EXPECT_EQ(short3.availableCommissionCents, 0);
        EXPECT_EQ(short3.codes, (QStringList { u"A"_s, u"B"_s }));
        EXPECT_EQ(short3.firstCode(), u"A"_s);
        // The result is a changed copy, since short3 is const. Passing no amount keeps the present
        // one.
        EXPECT_EQ(short3.withAvailable(42).availableCommissionCents, 42);
        EXPECT_EQ(short3.withAvailable(std::nullopt), short3);

        // An object with numeric keys is not accepted in place of the list, so nothing is read
        // from it.
        const MelvoraInviteData mapped = MelvoraInviteData::fromJson(parsed(R"({"stat":{"0":5}})"));
        EXPECT_EQ(mapped, MelvoraInviteData {});
        EXPECT_FALSE(mapped.firstCode());
        EXPECT_EQ(MelvoraInviteData::fromJson(parsed(R"({"stat":[1,0,2,"20",900]})")).availableCommissionCents, 900);
    }

    TEST_F(MelvoraShopModelsTest, commissionConfig)
    {
        // The closing flag may arrive as a string, boolean or number, and a missing key means
        // withdrawals are open.
        for (const char *closed :
            { R"({"withdraw_close":"1"})", R"({"withdraw_close":true})", R"({"withdraw_close":1})" })
            EXPECT_TRUE(MelvoraCommConfig::fromJson(parsed(closed)).withdrawClosed) << closed;
        for (const char *open : { R"({"withdraw_close":"0"})", R"({"withdraw_close":false})", R"({})" })
            EXPECT_FALSE(MelvoraCommConfig::fromJson(parsed(open)).withdrawClosed) << open;

        // A cents value of 0 means no minimum and does not fall back to the older key. A null does
        // fall back, so "50" whole units become 5000 cents.
        EXPECT_FALSE(MelvoraCommConfig::fromJson(parsed(R"({"min_withdraw_amount":0,"commission_withdraw_limit":50})"))
                         .minWithdrawCents);
        EXPECT_EQ(
            MelvoraCommConfig::fromJson(parsed(R"({"min_withdraw_amount":null,"commission_withdraw_limit":"50"})"))
                .minWithdrawCents,
            5000);
        // The cents key, when present, replaces the older one in whole units.
        const std::pair<const char *, std::optional<qint64>> minimums[] = {
            { R"({"min_withdraw_amount":250,"commission_withdraw_limit":50})", 250 },
            { R"({"min_withdraw_amount":"-5","commission_withdraw_limit":50})", std::nullopt },
            { R"({"commission_withdraw_limit":1.9})", 100 },
            { R"({"commission_withdraw_limit":-3})", std::nullopt },
            { R"({"commission_withdraw_limit":100000000000000000})", std::numeric_limits<qint64>::max() },
        };
        // Whole units are cut before conversion, so 1.9 gives 100 cents, not 190.
        // 100000000000000000 times 100 exceeds the qint64 range and is held at its maximum instead
        // of wrapping.
        for (const auto &[json, cents] : minimums)
            EXPECT_EQ(MelvoraCommConfig::fromJson(parsed(json)).minWithdrawCents, cents) << json;
        EXPECT_EQ(
            MelvoraCommConfig::fromJson(parsed(R"({"withdraw_methods":[" alipay ","",null,"usdt"]})")).withdrawMethods,
            (QStringList { u"alipay"_s, u"usdt"_s }));

        EXPECT_EQ(MelvoraCommConfig::fromJson(parsed(R"({"commission_withdraw_fee":"2.5"})")).withdrawFeePercent, 2.5);
        EXPECT_FALSE(MelvoraCommConfig::fromJson(parsed(R"({"commission_withdraw_fee":""})")).withdrawFeePercent);
        EXPECT_FALSE(MelvoraCommConfig::fromJson(parsed(R"({})")).withdrawFeePercent);

        // The fee is taken off the rate: 20 less 5 percent of itself is 19. A fee of 150 percent
        // would go below zero and stops at 0. With no fee or no rate there is no settled figure to
        // show.
        EXPECT_EQ(MelvoraCommConfig::fromJson(parsed(R"({"commission_withdraw_fee":5})")).settlePercent(20), 19);
        EXPECT_EQ(MelvoraCommConfig::fromJson(parsed(R"({"commission_withdraw_fee":150})")).settlePercent(20), 0);
        EXPECT_FALSE(MelvoraCommConfig::fromJson(parsed(R"({"commission_withdraw_fee":0})")).settlePercent(20));
        EXPECT_FALSE(MelvoraCommConfig::fromJson(parsed(R"({"commission_withdraw_fee":5})")).settlePercent(0));
    }
}
