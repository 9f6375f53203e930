/*
 * Turns panel JSON into plain value records for notices, tickets, traffic, invitations and
 * withdrawal settings, and derives a few figures from them. Each record has a constant table
 * pairing its members with a JSON key and a codec; fromJson() hands that table to readRecord(), so
 * changing how a key is read means changing its table entry or codec. Two entries may share a key,
 * as with "stat", or a member, as with the minimum withdrawal, where table order decides the
 * result. The remaining methods work on an already filled record and leave it unchanged.
 */
#include "melvora/MelvoraSupportModels.h"

#include <algorithm>
#include <limits>

#include "melvora/MelvoraFieldCodecs.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace MelvoraJson;

namespace
{
    /// One figure of the "stat" array: [invited, -, pending, rate, available].
    template <std::size_t Index> struct InviteStatCodec : LenientIntCodec
    {
        static qint64 decode(const Json &stat, std::string_view)
        {
            // The length is checked before indexing, so a short array costs only the figures it
            // lacks: with [3, 0, 500], index 2 gives 500 while indexes 3 and 4 give 0. A missing
            // figure therefore looks the same as a real zero.
            if (!stat.is_array() || stat.size() <= Index)
                return 0;
            return lenientInt(&stat[Index]);
        }
    };

    /// Codes as objects with a "code" or as plain texts; other items skipped.
    struct InviteCodesCodec : PanelTextListCodec
    {
        static QStringList decode(const Json &value, std::string_view)
        {
            // Codes keep the order of the array, which matters because firstCode() picks from the
            // front. Both item shapes may be mixed: [{"code": "A1"}, 7, "B2"] gives A1, B2.
            QStringList codes;
            if (!value.is_array())
                return codes;
            for (const Json &code : value) {
                if (code.is_object()) {
                    if (const auto found = optionalText(member(code, "code")))
                        codes.append(*found);
                } else if (code.is_string()) {
                    codes.append(MelvoraJson::text(code));
                }
            }
            return codes;
        }
    };

    /// Trimmed names other than null and blanks.
    struct WithdrawMethodsCodec : PanelTextListCodec
    {
        static QStringList decode(const Json &value, std::string_view)
        {
            // The base codec does the list reading and is called by its qualified name; a plain
            // decode() here would call this function again without end. Order and duplicates are
            // kept.
            QStringList names;
            for (const QString &item : PanelTextListCodec::decode(value, {})) {
                if (const QString name = item.trimmed(); !name.isEmpty())
                    names.append(name);
            }
            return names;
        }
    };

    /// True, or anything whose text() is "1".
    struct WithdrawClosedCodec : LenientFlagCodec
    {
        static bool decode(const Json &value, std::string_view)
        {
            return isExactlyTrue(&value) || MelvoraJson::text(value) == "1"_L1;
        }
    };

    /// A positive minimum: cents, or whole units of the older key.
    template <qint64 CentsPerUnit> struct MinWithdrawCodec : FieldCodec<std::optional<qint64>>
    {
        static std::optional<qint64> decode(const Json &value, std::string_view)
        {
            const qint64 units = lenientInt(&value);
            // With 100 cents per unit, 50 units become 5000 cents. After an overflow the product
            // is a wrapped number, so it has to be replaced: a huge positive figure becomes the
            // largest qint64, a huge negative one becomes 0 and ends as no minimum.
            qint64 cents = 0;
            // The figure is outside input: saturate instead of overflowing.
            if (__builtin_mul_overflow(units, CentsPerUnit, &cents))
                cents = units > 0 ? std::numeric_limits<qint64>::max() : 0;
            // No minimum is a result of its own and not a skipped field: a
            // "commission_withdraw_limit" of 50 first sets 5000, then a "min_withdraw_amount" of 0
            // clears it again.
            if (cents <= 0)
                return std::nullopt;
            return cents;
        }
    };

    struct WithdrawFeeCodec : FieldCodec<std::optional<double>>
    {
        static std::optional<double> decode(const Json &value, std::string_view)
        {
            // The value goes through its text form, so there is a single parsing path whatever
            // JSON type carries the fee. The range is not limited here; settlePercent() does that.
            return parseDouble(MelvoraJson::text(value));
        }
    };

    const auto noticeFields = std::tuple(field<LenientIntCodec>(&MelvoraNotice::id, "id"),
        field<PanelTextCodec>(&MelvoraNotice::title, "title"),
        field<PanelTextCodec>(&MelvoraNotice::content, "content"),
        field<OptionalLenientIntCodec>(&MelvoraNotice::createdAt, "created_at"),
        field<PanelTextListCodec>(&MelvoraNotice::tags, "tags"));

    const auto ticketMessageFields = std::tuple(field<PanelTextCodec>(&MelvoraTicketMessage::message, "message"),
        field<LenientFlagCodec>(&MelvoraTicketMessage::isMe, "is_me"),
        field<LenientIntCodec>(&MelvoraTicketMessage::createdAt, "created_at"));

    // The key "message" has two meanings: in a ticket it holds the list of message records, in
    // each of those records the text itself.
    const auto ticketFields = std::tuple(field<LenientIntCodec>(&MelvoraTicket::id, "id"),
        field<PanelTextCodec>(&MelvoraTicket::subject, "subject"),
        field<LenientIntCodec>(&MelvoraTicket::status, "status"),
        field<LenientIntCodec>(&MelvoraTicket::replyStatus, "reply_status"),
        field<LenientIntCodec>(&MelvoraTicket::createdAt, "created_at"),
        field<PanelRecordListCodec<MelvoraTicketMessage>>(&MelvoraTicket::messages, "message"));

    // All three members are qint64, so a swapped "u" and "d" would still compile.
    const auto trafficLogFields = std::tuple(field<LenientIntCodec>(&MelvoraTrafficLog::recordAt, "record_at"),
        field<LenientIntCodec>(&MelvoraTrafficLog::upload, "u"),
        field<LenientIntCodec>(&MelvoraTrafficLog::download, "d"));

    // Four members read the same "stat" array and differ only in the index, which does not follow
    // the order of the members. Index 1 is not read.
    const auto inviteDataFields = std::tuple(field<InviteCodesCodec>(&MelvoraInviteData::codes, "codes"),
        field<InviteStatCodec<0>>(&MelvoraInviteData::invitedCount, "stat"),
        field<InviteStatCodec<4>>(&MelvoraInviteData::availableCommissionCents, "stat"),
        field<InviteStatCodec<2>>(&MelvoraInviteData::pendingCommissionCents, "stat"),
        field<InviteStatCodec<3>>(&MelvoraInviteData::commissionRatePercent, "stat"));

    // The older key in whole units first: the newer one in cents replaces it
    // whenever present, a non-positive value included.
    const auto commConfigFields
        = std::tuple(field<WithdrawMethodsCodec>(&MelvoraCommConfig::withdrawMethods, "withdraw_methods"),
            field<WithdrawClosedCodec>(&MelvoraCommConfig::withdrawClosed, "withdraw_close"),
            field<MinWithdrawCodec<100>>(&MelvoraCommConfig::minWithdrawCents, "commission_withdraw_limit"),
            field<MinWithdrawCodec<1>>(&MelvoraCommConfig::minWithdrawCents, "min_withdraw_amount"),
            field<WithdrawFeeCodec>(&MelvoraCommConfig::withdrawFeePercent, "commission_withdraw_fee"));
}

MelvoraNotice MelvoraNotice::fromJson(const Json &json)
{
    return readRecord<MelvoraNotice>(json, noticeFields);
}

MelvoraTicketMessage MelvoraTicketMessage::fromJson(const Json &json)
{
    return readRecord<MelvoraTicketMessage>(json, ticketMessageFields);
}

MelvoraTicket MelvoraTicket::fromJson(const Json &json)
{
    return readRecord<MelvoraTicket>(json, ticketFields);
}

MelvoraTrafficLog MelvoraTrafficLog::fromJson(const Json &json)
{
    return readRecord<MelvoraTrafficLog>(json, trafficLogFields);
}

MelvoraInviteData MelvoraInviteData::fromJson(const Json &json)
{
    return readRecord<MelvoraInviteData>(json, inviteDataFields);
}

std::optional<QString> MelvoraInviteData::firstCode() const
{
    // QList::first() must not be called on an empty list.
    if (codes.isEmpty())
        return std::nullopt;
    return codes.first();
}

MelvoraInviteData MelvoraInviteData::withAvailable(std::optional<qint64> cents) const
{
    MelvoraInviteData copy = *this;
    // This tests whether a figure was given, not its value, so a given 0 does replace the old
    // amount.
    if (cents)
        copy.availableCommissionCents = *cents;
    return copy;
}

MelvoraCommConfig MelvoraCommConfig::fromJson(const Json &json)
{
    return readRecord<MelvoraCommConfig>(json, commConfigFields);
}

// Takes the fee off the commission rate: a rate of 20 with a fee of 5 gives 20 * 0.95 = 19. The
// result is a whole percentage, so fractions are rounded.
std::optional<qint64> MelvoraCommConfig::settlePercent(qint64 ratePercent) const
{
    // Without a positive fee there is no separate figure, and the unreduced rate is not returned
    // in its place. Callers have to tell this apart from 0, which a full fee produces.
    if (!withdrawFeePercent || *withdrawFeePercent <= 0 || ratePercent <= 0)
        return std::nullopt;
    // A fee above 100 counts as 100, which keeps the share from going negative.
    const double fee = std::clamp(*withdrawFeePercent, 0.0, 100.0);
    return roundHalfAwayFromZero(static_cast<double>(ratePercent) * (1.0 - fee / 100.0));
}
