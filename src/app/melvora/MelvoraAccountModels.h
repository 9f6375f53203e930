#pragma once

#include <optional>

#include <QString>

#include "json/JsonFwd.h"

/// The signed-in account as the subscription read answers it.
struct MelvoraUser
{
    qint64 upload = 0; ///< bytes
    qint64 download = 0; ///< bytes
    qint64 transferEnable = 0; ///< bytes: the data quota of the plan
    std::optional<qint64> expiredAt; ///< seconds since the epoch; absent or 0: no expiry
    std::optional<qint64> planId;
    std::optional<QString> planName;
    std::optional<QString> email;
    std::optional<qint64> deviceLimit;
    std::optional<qint64> aliveIp;
    bool renewRestart = false;

    [[nodiscard]] static MelvoraUser fromJson(const Json &json);

    /// Bytes left of the quota, within 0 … transferEnable.
    [[nodiscard]] qint64 remain() const;
    /// remain() ÷ transferEnable within 0 … 1; 0 without a quota.
    [[nodiscard]] double remainRatio() const;

    bool operator==(const MelvoraUser &) const = default;
};

/// The outcome of a sign-in, sign-up or sign-in-link exchange: exactly one of
/// a ready-to-show error text and a token.
struct MelvoraAuthResult
{
    std::optional<QString> error;
    std::optional<QString> token;

    [[nodiscard]] static MelvoraAuthResult failure(QString error) { return { std::move(error), std::nullopt }; }
    [[nodiscard]] static MelvoraAuthResult success(QString token) { return { std::nullopt, std::move(token) }; }

    bool operator==(const MelvoraAuthResult &) const = default;
};

/// The free-trial situation of the account.
struct MelvoraTrialStatus
{
    bool eligible = false;
    bool hasActivePaidPlan = false;

    [[nodiscard]] static MelvoraTrialStatus fromJson(const Json &json);

    bool operator==(const MelvoraTrialStatus &) const = default;
};

/// The panel's guest configuration, read before sign-in.
struct MelvoraClientConfig
{
    bool isEmailVerify = false; ///< sign-up needs an e-mail code
    bool isCaptcha = false; ///< sign-up and code requests need a captcha
    QString captchaType = QStringLiteral("recaptcha-v3");
    std::optional<QString> recaptchaV3SiteKey;
    std::optional<QString> turnstileSiteKey;

    /// The configuration used whenever the panel cannot be read: no e-mail
    /// code, no captcha.
    [[nodiscard]] static MelvoraClientConfig defaults() { return {}; }
    [[nodiscard]] static MelvoraClientConfig fromJson(const Json &json);

    bool operator==(const MelvoraClientConfig &) const = default;
};
