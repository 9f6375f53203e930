#pragma once

#include <QString>

#include <chrono>
#include <optional>

#include "models/Callback.h"

/// The one button a status message may offer.
struct MessageActionState
{
    QString label;
    Callback<void()> onPressed;

    [[nodiscard]] QString toString() const;
    bool operator==(const MessageActionState &) const = default;
};

size_t qHash(const MessageActionState &state, size_t seed = 0);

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
