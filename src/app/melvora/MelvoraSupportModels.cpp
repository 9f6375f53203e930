#include "melvora/MelvoraSupportModels.h"

#include <algorithm>

#include "melvora/MelvoraJson.h"

using namespace Qt::StringLiterals;
using namespace MelvoraJson;

namespace
{
    qint64 statAt(const Json *stat, std::size_t index)
    {
        if (!stat || !stat->is_array() || stat->size() <= index)
            return 0;
        return lenientInt(&(*stat)[index]);
    }
}

MelvoraNotice MelvoraNotice::fromJson(const Json &json)
{
    MelvoraNotice notice;
    notice.id = lenientInt(member(json, "id"));
    notice.title = optionalText(member(json, "title")).value_or(QString());
    notice.content = optionalText(member(json, "content")).value_or(QString());
    notice.createdAt = optionalLenientInt(member(json, "created_at"));
    if (const Json *tags = member(json, "tags"); tags && tags->is_array()) {
        for (const Json &tag : *tags) {
            if (!tag.is_null())
                notice.tags.append(text(tag));
        }
    }
    return notice;
}

MelvoraTicketMessage MelvoraTicketMessage::fromJson(const Json &json)
{
    MelvoraTicketMessage message;
    message.message = optionalText(member(json, "message")).value_or(QString());
    message.isMe = lenientFlag(member(json, "is_me"));
    message.createdAt = lenientInt(member(json, "created_at"));
    return message;
}

MelvoraTicket MelvoraTicket::fromJson(const Json &json)
{
    MelvoraTicket ticket;
    ticket.id = lenientInt(member(json, "id"));
    ticket.subject = optionalText(member(json, "subject")).value_or(QString());
    ticket.status = lenientInt(member(json, "status"));
    ticket.replyStatus = lenientInt(member(json, "reply_status"));
    ticket.createdAt = lenientInt(member(json, "created_at"));
    if (const Json *messages = member(json, "message"); messages && messages->is_array()) {
        for (const Json &message : *messages) {
            if (message.is_object())
                ticket.messages.append(MelvoraTicketMessage::fromJson(message));
        }
    }
    return ticket;
}

MelvoraTrafficLog MelvoraTrafficLog::fromJson(const Json &json)
{
    return { lenientInt(member(json, "record_at")), lenientInt(member(json, "u")), lenientInt(member(json, "d")) };
}

MelvoraInviteData MelvoraInviteData::fromJson(const Json &json)
{
    MelvoraInviteData data;
    if (const Json *codes = member(json, "codes"); codes && codes->is_array()) {
        for (const Json &code : *codes) {
            if (code.is_object()) {
                if (const auto value = optionalText(member(code, "code")))
                    data.codes.append(*value);
            } else if (code.is_string()) {
                data.codes.append(text(code));
            }
        }
    }
    const Json *stat = member(json, "stat");
    data.invitedCount = statAt(stat, 0);
    data.pendingCommissionCents = statAt(stat, 2);
    data.commissionRatePercent = statAt(stat, 3);
    data.availableCommissionCents = statAt(stat, 4);
    return data;
}

std::optional<QString> MelvoraInviteData::firstCode() const
{
    if (codes.isEmpty())
        return std::nullopt;
    return codes.first();
}

MelvoraInviteData MelvoraInviteData::withAvailable(std::optional<qint64> cents) const
{
    MelvoraInviteData copy = *this;
    if (cents)
        copy.availableCommissionCents = *cents;
    return copy;
}

MelvoraCommConfig MelvoraCommConfig::fromJson(const Json &json)
{
    MelvoraCommConfig config;
    if (const Json *methods = member(json, "withdraw_methods"); methods && methods->is_array()) {
        for (const Json &method : *methods) {
            if (method.is_null())
                continue;
            const QString name = text(method).trimmed();
            if (!name.isEmpty())
                config.withdrawMethods.append(name);
        }
    }
    const Json *closed = member(json, "withdraw_close");
    config.withdrawClosed = isExactlyTrue(closed) || (closed && text(*closed) == "1"_L1);
    std::optional<qint64> minimum;
    if (const Json *cents = member(json, "min_withdraw_amount"); isPresent(cents))
        minimum = lenientInt(cents);
    else if (const Json *units = member(json, "commission_withdraw_limit"); isPresent(units))
        minimum = lenientInt(units) * 100;
    if (minimum && *minimum > 0)
        config.minWithdrawCents = minimum;
    const Json *fee = member(json, "commission_withdraw_fee");
    config.withdrawFeePercent = parseDouble(isPresent(fee) ? text(*fee) : QString());
    return config;
}

std::optional<qint64> MelvoraCommConfig::settlePercent(qint64 ratePercent) const
{
    if (!withdrawFeePercent || *withdrawFeePercent <= 0 || ratePercent <= 0)
        return std::nullopt;
    const double fee = std::clamp(*withdrawFeePercent, 0.0, 100.0);
    return roundHalfAwayFromZero(static_cast<double>(ratePercent) * (1.0 - fee / 100.0));
}
