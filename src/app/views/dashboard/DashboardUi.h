#pragma once

// Small drawing helpers shared by the dashboard's cards.

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

#include "theme/Colors.h"
#include "theme/Icons.h"
#include "theme/TypeScale.h"
#include "widgets/CommonCard.h"

class QWidget;

namespace material
{
    class TextLabel;
}

/// The fixed colours of the dashboard.
namespace DashboardColors
{
    inline constexpr QRgb success = 0xFF22C55E;
    inline constexpr QRgb warning = 0xFFF59E0B;
    /// The warning amber's deep shade, for warning text on light backgrounds.
    inline constexpr QRgb warningOnLight = 0xFFB45309;
    inline constexpr QRgb globalAmber = 0xFFFFB300;
    inline constexpr QRgb timeoutRed = 0xFFF44336;
}

/// A style of the type scale with another weight (-1 keeps the style's).
[[nodiscard]] QFont dashboardFont(material::TextStyle style, int weight = -1);

/// A role of the current scheme at an opacity.
[[nodiscard]] QColor dashboardColor(material::ColorRole role, qreal opacity = 1.0);

/// A label that shows its text as typed, never as markup (names from the core
/// or the network may hold anything).
[[nodiscard]] material::TextLabel *plainLabel(
    const QString &text, material::TextStyle style, QWidget *parent = nullptr);

/// Sets an explicit text colour on a widget's palette.
void setTextColor(QWidget *widget, const QColor &color);

/// Fills `owner` edge to edge with a plain card around `body`.
CommonCard *fillWithPlainCard(
    QWidget *owner, QWidget *body, std::optional<Info> info = std::nullopt, std::function<void()> onPressed = {});
