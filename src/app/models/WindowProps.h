#pragma once

#include <QSizeF>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "json/JsonFwd.h"

/// The main window's last size and position, stored under "windowProps".
struct WindowProps
{
    /// The window's smallest size, also the least it opens at.
    static constexpr double minWidth = 900;
    static constexpr double minHeight = 660;

    double width = 0;
    double height = 0;
    std::optional<double> top;
    std::optional<double> left;

    /// JSON null gives the defaults. Strict otherwise.
    [[nodiscard]] static tl::expected<WindowProps, QString> fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    /// The size the window opens at: 1040 x 760 without a stored size,
    /// otherwise the stored size raised to the minimum size.
    [[nodiscard]] QSizeF size() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const WindowProps &) const = default;
};

size_t qHash(const WindowProps &props, size_t seed = 0);
