#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "enum/Enums.h"
#include "models/Shared.h"
#include "models/TextScale.h"
#include "json/JsonFwd.h"

namespace material
{
    enum class SchemeVariant;
}

/// Appearance settings, stored under "themeProps".
struct ThemeProps
{
    /// Seed colour of a new installation, and of a stored theme without one.
    static constexpr qint64 defaultPrimaryColor = 0xFF7C5CF6;
    /// The colours offered for choice on a new installation, in order.
    static SharedList<qint64> defaultPrimaryColors();

    /// ARGB seed colour of the generated scheme.
    std::optional<qint64> primaryColor = defaultPrimaryColor;
    /// ARGB colours offered for choice.
    SharedList<qint64> primaryColors = defaultPrimaryColors();
    ThemeMode themeMode = ThemeMode::dark;
    SchemeVariant schemeVariant = SchemeVariant::content;
    bool pureBlack = false;
    TextScale textScale;

    /// Strict. A missing or null "primaryColor" gives no colour (not the
    /// default seed).
    [[nodiscard]] static tl::expected<ThemeProps, QString> fromJson(const Json &json);
    /// Never fails: JSON null, and anything fromJson rejects, give the defaults.
    [[nodiscard]] static ThemeProps safeFromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const ThemeProps &) const = default;
};

size_t qHash(const ThemeProps &props, size_t seed = 0);

/// The colour toolkit's variant of the same name.
[[nodiscard]] material::SchemeVariant toMaterial(SchemeVariant variant);
