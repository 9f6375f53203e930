#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "json/JsonFwd.h"

/// An announcement.
struct MelvoraNotice
{
    qint64 id = 0;
    QString title;
    QString content;
    std::optional<qint64> createdAt; ///< seconds since the epoch
    QStringList tags;

    [[nodiscard]] static MelvoraNotice fromJson(const Json &json);

    bool operator==(const MelvoraNotice &) const = default;
};

/// One message of a support ticket.
struct MelvoraTicketMessage
{
    QString message;
    bool isMe = false;
    qint64 createdAt = 0;

    [[nodiscard]] static MelvoraTicketMessage fromJson(const Json &json);

    bool operator==(const MelvoraTicketMessage &) const = default;
};

/// A support ticket; its messages only in the ticket detail.
struct MelvoraTicket
{
    qint64 id = 0;
    QString subject;
    qint64 status = 0;
    qint64 replyStatus = 0;
    qint64 createdAt = 0;
    QList<MelvoraTicketMessage> messages;

    [[nodiscard]] static MelvoraTicket fromJson(const Json &json);

    bool operator==(const MelvoraTicket &) const = default;
};

/// One day of the traffic statistics.
struct MelvoraTrafficLog
{
    qint64 recordAt = 0;
    qint64 upload = 0;
    qint64 download = 0;

    [[nodiscard]] static MelvoraTrafficLog fromJson(const Json &json);

    bool operator==(const MelvoraTrafficLog &) const = default;
};

/// Invitation codes and commission figures.
struct MelvoraInviteData
{
    QStringList codes;
    qint64 invitedCount = 0;
    qint64 availableCommissionCents = 0;
    qint64 pendingCommissionCents = 0;
    qint64 commissionRatePercent = 0;

    [[nodiscard]] static MelvoraInviteData fromJson(const Json &json);
    [[nodiscard]] std::optional<QString> firstCode() const;
    /// A copy with the available commission replaced, when one is given.
    [[nodiscard]] MelvoraInviteData withAvailable(std::optional<qint64> cents) const;

    bool operator==(const MelvoraInviteData &) const = default;
};

/// The commission withdrawal settings.
struct MelvoraCommConfig
{
    QStringList withdrawMethods;
    bool withdrawClosed = false;
    std::optional<qint64> minWithdrawCents;
    std::optional<double> withdrawFeePercent;

    [[nodiscard]] static MelvoraCommConfig fromJson(const Json &json);
    /// The share of the order amount a withdrawal pays out at `ratePercent`.
    [[nodiscard]] std::optional<qint64> settlePercent(qint64 ratePercent) const;

    bool operator==(const MelvoraCommConfig &) const = default;
};
