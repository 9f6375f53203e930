#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "json/JsonFwd.h"

/// A subscription's traffic quota, in bytes, and its expiry.
struct SubscriptionInfo
{
    qint64 upload = 0;
    qint64 download = 0;
    /// Bytes allowed in all.
    qint64 total = 0;
    /// Seconds since 1970-01-01 UTC; 0 when the subscription does not expire.
    qint64 expire = 0;

    /// The largest byte count taken for real: 8 PiB, still exact as a double.
    static constexpr qint64 maxBytes = qint64(1) << 53;
    /// The last second of the year 9999.
    static constexpr qint64 maxExpire = 253402300799;

    /// The quota of a "subscription-userinfo" header ("upload=1; download=2;
    /// total=3; expire=4"); no header gives all zeros. Keys are read without
    /// the blanks around them and in any case ("Total = 3"). Parts without
    /// "=" (such as the empty one after a trailing ";") are skipped, and a
    /// value that is no decimal integer counts as 0, so a sloppy header never
    /// fails. A header with a value out of range (see isPlausible) gives all
    /// zeros: no quota rather than a wrong one.
    [[nodiscard]] static SubscriptionInfo formHString(const std::optional<QString> &header);

    /// Byte counts from 0 to maxBytes, expire from 0 to maxExpire.
    [[nodiscard]] bool isPlausible() const;

    /// Each key may be missing or null (0) or a number (fraction dropped).
    [[nodiscard]] static tl::expected<SubscriptionInfo, QString> fromJson(const Json &json);
    /// {"upload", "download", "total", "expire"}.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const SubscriptionInfo &) const = default;
};

size_t qHash(const SubscriptionInfo &info, size_t seed = 0);
