/*
 * Turns the panel's JSON answers into account, trial and guest-configuration records, and works
 * out how much of the data quota is left. Each field table ties struct members to their JSON keys
 * and codecs, and the fromJson() functions hand their table to readRecord(). remainRatio() builds
 * on remain(), so both treat a spent or absent quota alike.
 */
#include "melvora/MelvoraAccountModels.h"

#include <algorithm>
#include <limits>

#include "melvora/MelvoraFieldCodecs.h"
#include "json/Json.h"

using namespace MelvoraJson;

namespace
{
    /// The plan's name inside the "plan" object.
    struct UserPlanNameCodec : OptionalPanelTextCodec
    {
        // The codec receives the whole "plan" value and steps into it: an object named "Pro" gives
        // "Pro", while a plan that is a number or a string gives no name.
        static std::optional<QString> decode(const Json &value, std::string_view)
        {
            return value.is_object() ? optionalText(member(value, "name")) : std::nullopt;
        }
    };

    /// lenientFlag(), or the text "1".
    struct RenewRestartCodec : LenientFlagCodec
    {
        static bool decode(const Json &value, std::string_view)
        {
            return lenientFlag(&value) || (value.is_string() && MelvoraJson::text(value) == QStringLiteral("1"));
        }
    };

    // The optional codecs go with the std::optional members, the plain ones with members that have
    // a default of their own.
    const auto userFields = std::tuple(field<LenientIntCodec>(&MelvoraUser::upload, "u"),
        field<LenientIntCodec>(&MelvoraUser::download, "d"),
        field<LenientIntCodec>(&MelvoraUser::transferEnable, "transfer_enable"),
        field<OptionalLenientIntCodec>(&MelvoraUser::expiredAt, "expired_at"),
        field<OptionalLenientIntCodec>(&MelvoraUser::planId, "plan_id"),
        field<UserPlanNameCodec>(&MelvoraUser::planName, "plan"),
        field<OptionalPanelTextCodec>(&MelvoraUser::email, "email"),
        field<OptionalLenientIntCodec>(&MelvoraUser::deviceLimit, "device_limit"),
        field<OptionalLenientIntCodec>(&MelvoraUser::aliveIp, "alive_ip"),
        field<RenewRestartCodec>(&MelvoraUser::renewRestart, "mw_renew_restart"));

    const auto trialStatusFields = std::tuple(field<LenientFlagCodec>(&MelvoraTrialStatus::eligible, "eligible"),
        field<LenientFlagCodec>(&MelvoraTrialStatus::hasActivePaidPlan, "has_active_paid_plan"));

    const auto clientConfigFields
        = std::tuple(field<LenientFlagCodec>(&MelvoraClientConfig::isEmailVerify, "is_email_verify"),
            field<LenientFlagCodec>(&MelvoraClientConfig::isCaptcha, "is_captcha"),
            field<PanelTextCodec>(&MelvoraClientConfig::captchaType, "captcha_type"),
            field<OptionalPanelTextCodec>(&MelvoraClientConfig::recaptchaV3SiteKey, "recaptcha_v3_site_key"),
            field<OptionalPanelTextCodec>(&MelvoraClientConfig::turnstileSiteKey, "turnstile_site_key"));
}

MelvoraUser MelvoraUser::fromJson(const Json &json)
{
    return readRecord<MelvoraUser>(json, userFields);
}

qint64 MelvoraUser::remain() const
{
    // Also guards the clamp below, whose lower bound of 0 must not exceed its upper bound.
    if (transferEnable <= 0)
        return 0;
    // The panel's figures are outside input: saturate instead of overflowing.
    qint64 used = 0;
    // A sum of two numbers overflows only when both have the same sign, so the sign of upload
    // alone tells the direction.
    if (__builtin_add_overflow(upload, download, &used))
        used = upload > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    qint64 left = 0;
    // With a positive quota this overflows only when used is far below zero, which leaves the full
    // quota.
    if (__builtin_sub_overflow(transferEnable, used, &left))
        left = used > 0 ? 0 : transferEnable;
    // A quota of 100 with 130 used gives -30, held to 0; with -20 used it gives 120, held to 100.
    return std::clamp<qint64>(left, 0, transferEnable);
}

double MelvoraUser::remainRatio() const
{
    if (transferEnable <= 0)
        return 0.0;
    // The casts keep the fraction: 25 of 100 is 0.25, where an integer division would give 0.
    return std::clamp(static_cast<double>(remain()) / static_cast<double>(transferEnable), 0.0, 1.0);
}

MelvoraTrialStatus MelvoraTrialStatus::fromJson(const Json &json)
{
    return readRecord<MelvoraTrialStatus>(json, trialStatusFields);
}

MelvoraClientConfig MelvoraClientConfig::fromJson(const Json &json)
{
    return readRecord<MelvoraClientConfig>(json, clientConfigFields);
}
