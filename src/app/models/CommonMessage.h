#pragma once

#include <QString>

#include <chrono>
#include <optional>

#include "models/Callback.h"
#include "models/FieldTable.h"

/// The one button a status message may offer.
struct MessageActionState
{
    QString label;
    Callback<void()> onPressed;

    [[nodiscard]] QString toString() const;
    bool operator==(const MessageActionState &) const = default;
};

size_t qHash(const MessageActionState &state, size_t seed = 0);

inline constexpr auto messageActionStateFields
    = std::tuple(field(&MessageActionState::label, "label"), field(&MessageActionState::onPressed, "onPressed"));

/// One transient status message.
struct CommonMessage
{
    /// A random version-4 UUID.
    QString id;
    QString text;
    std::chrono::milliseconds duration { 3000 };
    std::optional<MessageActionState> actionState;

    [[nodiscard]] QString toString() const;
    bool operator==(const CommonMessage &) const = default;
};

size_t qHash(const CommonMessage &message, size_t seed = 0);

/// The duration shows as "3000ms".
struct MessageDurationCodec : FieldCodec<std::chrono::milliseconds>
{
    static QString text(std::chrono::milliseconds value)
    {
        return QString::number(value.count()) + QStringLiteral("ms");
    }
    static qint64 hashForm(std::chrono::milliseconds value) { return value.count(); }
};

inline constexpr auto commonMessageFields = std::tuple(field(&CommonMessage::id, "id"),
    field(&CommonMessage::text, "text"), field<MessageDurationCodec>(&CommonMessage::duration, "duration"),
    field(&CommonMessage::actionState, "actionState"));
