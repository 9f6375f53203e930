#pragma once

#include <optional>

#include <QString>

#include "enum/EnumTraits.h"

#include "melvora/MelvoraAccountModels.h"

class Clock;

/// How far a trial plan has run.
MELVORA_ENUM(MelvoraTrialStage, none, low, used, expired)

/// "MelvoraTrialStage." followed by the value name.
[[nodiscard]] QString toString(MelvoraTrialStage stage);

/// A plan with an expiry above 0 that lies before `nowMs`. No user, plan id
/// or expiry: not expired.
[[nodiscard]] bool melvoraPlanExpiredAt(const std::optional<MelvoraUser> &user, qint64 nowMs);
[[nodiscard]] bool melvoraPlanExpired(const std::optional<MelvoraUser> &user, const Clock &clock);
/// No plan id, or an expired plan. A user not yet loaded has a plan.
[[nodiscard]] bool melvoraUserLacksPlanAt(const std::optional<MelvoraUser> &user, qint64 nowMs);
[[nodiscard]] bool melvoraUserLacksPlan(const std::optional<MelvoraUser> &user, const Clock &clock);
/// Plan id 18, or a plan name with the trial marker.
[[nodiscard]] bool melvoraIsTrialPlan(const std::optional<MelvoraUser> &user);
[[nodiscard]] MelvoraTrialStage melvoraTrialStageAt(const std::optional<MelvoraUser> &user, qint64 nowMs);
[[nodiscard]] MelvoraTrialStage melvoraTrialStage(const std::optional<MelvoraUser> &user, const Clock &clock);
/// Data left (quota minus use, at least 0) in gigabytes with one decimal
/// place, e.g. "1.5 GB".
[[nodiscard]] QString melvoraGbLeft(const MelvoraUser &user);
