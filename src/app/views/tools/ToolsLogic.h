#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "enum/Enums.h"
#include "models/Profile.h"

namespace ToolsLogic
{
    /// The first profile of the list that belongs to the service.
    [[nodiscard]] std::optional<Profile> serviceProfile(
        const QList<Profile> &profiles, const std::function<bool(const Profile &)> &isServiceProfile);
    /// The subscription card's subtitle: nothing imported, never updated,
    /// updated today (time only) or on another day (date and time).
    [[nodiscard]] QString subscriptionSubtitle(const std::optional<Profile> &profile, const QDateTime &now);
    /// The routing entry's summary of `mode`.
    [[nodiscard]] QString routingSummary(Mode mode);
    /// The language options in the order the dialog lists them; the empty
    /// text stands for the system default.
    [[nodiscard]] QStringList languageOptions();
    /// What a language option is called in the list: "Default" for the
    /// system default, the language's own name for the known ones.
    [[nodiscard]] QString languageName(const std::optional<QString> &locale);
}
