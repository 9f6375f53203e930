#pragma once

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QString>

#include "theme/Colors.h"
#include "theme/TypeScale.h"

class QWidget;

/// Absolute alpha values of the app's translucent colours.
namespace Opacity
{
    inline constexpr int opacity80 = 204;
    inline constexpr int opacity60 = 153;
    inline constexpr int opacity38 = 97;
    inline constexpr int opacity30 = 77;
}

namespace WidgetExt
{
    /// The colour with its alpha set (not multiplied) to `alpha` of 255.
    [[nodiscard]] QColor withAlpha(QColor color, int alpha);

    /// A role of the current colour scheme, opaque.
    [[nodiscard]] QColor role(material::ColorRole role);

    /// A text style as a font, optionally bold (weight 700).
    [[nodiscard]] QFont font(material::TextStyle style, bool bold = false);

    /// Whether `text` laid out in `font` at `maxWidth` needs more than `maxLines` lines
    /// (one line: whether it is wider than `maxWidth`).
    [[nodiscard]] bool computeTextIsOverflow(const QString &text, const QFont &font, qreal maxWidth, int maxLines = 1);

    /// Line height of a text style in logical pixels, as the text layout measures it.
    [[nodiscard]] qreal measuredLineHeight(material::TextStyle style);

    /// Integer margins rounded from `margins`.
    [[nodiscard]] QMargins rounded(const QMarginsF &margins);

    /// Deletes every item and widget of the widget's layout, keeping the layout.
    void clearLayout(QWidget *widget);
}
