/*
 * Derives plan state, trial stage and remaining data from an optional user record and a point in
 * time. The functions taking a Clock read it once and pass milliseconds to their "At"
 * counterparts, which hold the rules, so calls given the same nowMs agree with each other. Nothing
 * is cached: expiry and remaining bytes are worked out from the record on each call.
 */
#include "melvora/MelvoraPlanRules.h"

#include <algorithm>
#include <limits>

#include "common/Clock.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr qint64 trialPlanId = 18;
    constexpr qint64 trialUsedBytes = 52428800;
    constexpr qint64 trialLowTimeMs = 86400000;
    constexpr double trialLowShare = 0.2;
    constexpr double bytesPerGb = 1073741824.0;

    // The panel's figures are outside input: arithmetic on them is done
    // wide and saturates instead of overflowing.
    __extension__ typedef __int128 Wide;

    qint64 saturated(Wide value)
    {
        constexpr qint64 lowest = std::numeric_limits<qint64>::min();
        constexpr qint64 highest = std::numeric_limits<qint64>::max();
        return static_cast<qint64>(std::clamp<Wide>(value, lowest, highest));
    }

    // Seconds become milliseconds, so 1700000000 gives 1700000000000. A missing, zero or negative
    // expiry gives nothing, which callers read as a plan without an end.
    std::optional<qint64> expiryMsOf(const MelvoraUser &user)
    {
        if (!user.expiredAt || *user.expiredAt <= 0)
            return std::nullopt;
        return saturated(static_cast<Wide>(*user.expiredAt) * 1000);
    }

    // Negative once upload plus download exceeds the quota; callers that display the figure have
    // to clamp it.
    qint64 remainingBytesOf(const MelvoraUser &user)
    {
        return saturated(static_cast<Wide>(user.transferEnable) - user.upload - user.download);
    }

    qint64 melvoraNowMs(const Clock &clock)
    {
        return clock.now().toMSecsSinceEpoch();
    }
}

QString toString(MelvoraTrialStage stage)
{
    return enumText(stage);
}

bool melvoraPlanExpiredAt(const std::optional<MelvoraUser> &user, qint64 nowMs)
{
    if (!user || !user->planId)
        return false;
    const std::optional<qint64> expiry = expiryMsOf(*user);
    // Strictly before: at the exact expiry millisecond the plan still counts as running.
    return expiry && *expiry < nowMs;
}

bool melvoraPlanExpired(const std::optional<MelvoraUser> &user, const Clock &clock)
{
    return melvoraPlanExpiredAt(user, melvoraNowMs(clock));
}

bool melvoraUserLacksPlanAt(const std::optional<MelvoraUser> &user, qint64 nowMs)
{
    if (!user)
        return false;
    if (!user->planId)
        return true;
    return melvoraPlanExpiredAt(user, nowMs);
}

bool melvoraUserLacksPlan(const std::optional<MelvoraUser> &user, const Clock &clock)
{
    return melvoraUserLacksPlanAt(user, melvoraNowMs(clock));
}

bool melvoraIsTrialPlan(const std::optional<MelvoraUser> &user)
{
    if (!user || !user->planId)
        return false;
    if (*user->planId == trialPlanId)
        return true;
    const QString name = user->planName.value_or(QString());
    return name.contains(u"验证包"_s) || name.contains(u"驗證包"_s);
}

MelvoraTrialStage melvoraTrialStageAt(const std::optional<MelvoraUser> &user, qint64 nowMs)
{
    if (!melvoraIsTrialPlan(user))
        return MelvoraTrialStage::none;
    const std::optional<qint64> expiry = expiryMsOf(*user);
    // The order of the checks decides the stage: expired wins over used, and used over low.
    if (expiry && *expiry < nowMs)
        return MelvoraTrialStage::expired;
    const qint64 quota = user->transferEnable;
    const qint64 remaining = remainingBytesOf(*user);
    if (quota > 0 && remaining <= trialUsedBytes)
        return MelvoraTrialStage::used;
    // With a quota of 1073741824 bytes, data is low from about 214.7 million bytes left. At quotas
    // up to 262144000 a fifth is no more than trialUsedBytes, so the used stage is reached first.
    // A quota of 0 or less skips both data checks.
    const bool lowData = quota > 0 && static_cast<double>(remaining) <= trialLowShare * static_cast<double>(quota);
    const bool lowTime = expiry && saturated(static_cast<Wide>(*expiry) - nowMs) <= trialLowTimeMs;
    return lowData || lowTime ? MelvoraTrialStage::low : MelvoraTrialStage::none;
}

MelvoraTrialStage melvoraTrialStage(const std::optional<MelvoraUser> &user, const Clock &clock)
{
    return melvoraTrialStageAt(user, melvoraNowMs(clock));
}

QString melvoraGbLeft(const MelvoraUser &user)
{
    // Overuse shows as "0.0 GB", and 1610612736 bytes left show as "1.5 GB".
    const qint64 remaining = std::clamp<qint64>(remainingBytesOf(user), 0, qint64(1) << 62);
    return QString::number(static_cast<double>(remaining) / bytesPerGb, 'f', 1) + u" GB"_s;
}
