#pragma once

#include <QString>

#include <chrono>
#include <optional>

#include "models/Callback.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

/// The one button a status message may offer.
struct MessageActionState
{
    QString label;
    Callback<void()> onPressed;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("MessageActionState"))
            .field(u"label", label)
            .field(u"onPressed", onPressed)
            .str();
    }

    bool operator==(const MessageActionState &) const = default;
    friend size_t qHash(const MessageActionState &state, size_t seed = 0)
    {
        return recordHash(seed, state.label, state.onPressed);
    }
};

/// One transient status message.
struct CommonMessage
{
    /// A random version-4 UUID.
    QString id;
    QString text;
    std::chrono::milliseconds duration { 3000 };
    std::optional<MessageActionState> actionState;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("CommonMessage"))
            .field(u"id", id)
            .field(u"text", text)
            .field(u"duration", QString(QString::number(duration.count()) + QStringLiteral("ms")))
            .field(u"actionState", actionState)
            .str();
    }

    bool operator==(const CommonMessage &) const = default;
    friend size_t qHash(const CommonMessage &message, size_t seed = 0)
    {
        return recordHash(
            seed, message.id, message.text, static_cast<qint64>(message.duration.count()), message.actionState);
    }
};
