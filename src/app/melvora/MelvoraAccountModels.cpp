#include "melvora/MelvoraAccountModels.h"

#include <algorithm>
#include <limits>

#include "melvora/MelvoraJson.h"

using namespace MelvoraJson;

MelvoraUser MelvoraUser::fromJson(const Json &json)
{
    MelvoraUser user;
    user.upload = lenientInt(member(json, "u"));
    user.download = lenientInt(member(json, "d"));
    user.transferEnable = lenientInt(member(json, "transfer_enable"));
    user.expiredAt = optionalLenientInt(member(json, "expired_at"));
    user.planId = optionalLenientInt(member(json, "plan_id"));
    if (const Json *plan = member(json, "plan"); plan && plan->is_object())
        user.planName = optionalText(member(*plan, "name"));
    user.email = optionalText(member(json, "email"));
    user.deviceLimit = optionalLenientInt(member(json, "device_limit"));
    user.aliveIp = optionalLenientInt(member(json, "alive_ip"));
    const Json *renew = member(json, "mw_renew_restart");
    user.renewRestart = lenientFlag(renew) || (renew && renew->is_string() && text(*renew) == QStringLiteral("1"));
    return user;
}

qint64 MelvoraUser::remain() const
{
    if (transferEnable <= 0)
        return 0;
    // The panel's figures are outside input: saturate instead of overflowing.
    qint64 used = 0;
    if (__builtin_add_overflow(upload, download, &used))
        used = upload > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    qint64 left = 0;
    if (__builtin_sub_overflow(transferEnable, used, &left))
        left = used > 0 ? 0 : transferEnable;
    return std::clamp<qint64>(left, 0, transferEnable);
}

double MelvoraUser::remainRatio() const
{
    if (transferEnable <= 0)
        return 0.0;
    return std::clamp(static_cast<double>(remain()) / static_cast<double>(transferEnable), 0.0, 1.0);
}

MelvoraTrialStatus MelvoraTrialStatus::fromJson(const Json &json)
{
    return { lenientFlag(member(json, "eligible")), lenientFlag(member(json, "has_active_paid_plan")) };
}

MelvoraClientConfig MelvoraClientConfig::fromJson(const Json &json)
{
    MelvoraClientConfig config;
    config.isEmailVerify = lenientFlag(member(json, "is_email_verify"));
    config.isCaptcha = lenientFlag(member(json, "is_captcha"));
    if (const auto type = optionalText(member(json, "captcha_type")))
        config.captchaType = *type;
    config.recaptchaV3SiteKey = optionalText(member(json, "recaptcha_v3_site_key"));
    config.turnstileSiteKey = optionalText(member(json, "turnstile_site_key"));
    return config;
}
