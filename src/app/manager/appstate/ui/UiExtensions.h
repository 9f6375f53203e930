#pragma once

// Small helpers shared by the whole interface: fixed alpha steps and other
// colour operations, the pure-black scheme, cached derived container colours,
// text-style shortcuts, the scroll behaviours and the widget-tree operations
// that pages use (text theme, sheet padding, scaffold, nested pop).

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>

#include "color/ColorScheme.h"
#include "theme/TypeScale.h"

class QAbstractScrollArea;
class QWidget;
class CommonScaffold;

namespace ColorExt
{
    /// A fixed alpha step: the alpha channel replaced by `Alpha` (0 … 255);
    /// red, green and blue kept.
    template <int Alpha> struct AlphaStep
    {
        [[nodiscard]] QColor operator()(const QColor &color) const
        {
            QColor copy = color;
            copy.setAlpha(Alpha);
            return copy;
        }
    };

    inline constexpr AlphaStep<0> opacity0 {};
    inline constexpr AlphaStep<15> opacity10 {};
    inline constexpr AlphaStep<38> opacity15 {};
    inline constexpr AlphaStep<77> opacity30 {};
    inline constexpr AlphaStep<97> opacity38 {};
    inline constexpr AlphaStep<128> opacity50 {};
    inline constexpr AlphaStep<153> opacity60 {};
    inline constexpr AlphaStep<204> opacity80 {};

    /// "#RRGGBB", upper case, without alpha.
    [[nodiscard]] QString hex(const QColor &color);
    /// Lightness lowered by 0.05 (clamped) in hue-saturation-lightness.
    [[nodiscard]] QColor darken(const QColor &color);
    /// Towards opaque black by `amount` in a light scheme, towards opaque white in a dark one.
    [[nodiscard]] QColor blendDarken(const QColor &color, bool darkScheme, qreal amount);
}

/// The scheme unchanged, or with an opaque black surface and a darkened
/// surface container.
[[nodiscard]] material::ColorScheme toPureBlack(material::ColorScheme scheme, bool pureBlack);

/// The theme of one build of the theme wrapper: the scheme, the text scale
/// and a cache of derived colours.
class CommonTheme final
{
public:
    CommonTheme(material::ColorScheme scheme, bool dark, qreal textScale);

    [[nodiscard]] qreal textScale() const { return m_textScale; }
    /// The primary container blended by 0.3.
    [[nodiscard]] QColor darken3PrimaryContainer();
    /// The secondary container blended by 0.2.
    [[nodiscard]] QColor darken2SecondaryContainer();
    [[nodiscard]] qsizetype cacheSize() const { return m_cache.size(); }

private:
    /// `color` blended by `amount`, kept under `key`.
    QColor cachedBlend(const QString &key, QRgb color, qreal amount);

    material::ColorScheme m_scheme;
    bool m_dark;
    qreal m_textScale;
    QHash<QString, QColor> m_cache;
};

/// A text style: a font and an optional colour.
struct TextStyleSpec
{
    QFont font;
    std::optional<QColor> color;
};

namespace TextStyleExt
{
    [[nodiscard]] TextStyleSpec adjustSize(TextStyleSpec style, int delta);
    [[nodiscard]] TextStyleSpec toLight(TextStyleSpec style); ///< colour at alpha 204
    [[nodiscard]] TextStyleSpec toLighter(TextStyleSpec style); ///< colour at alpha 153
    [[nodiscard]] TextStyleSpec toBold(TextStyleSpec style);
    [[nodiscard]] TextStyleSpec toJetBrainsMono(TextStyleSpec style);
}

namespace ScrollBehavior
{
    /// The application's: no horizontal bar, a vertical bar as needed on desktop platforms.
    void applyBase(QAbstractScrollArea *area);
    /// The same without any scroll bar.
    void applyHiddenBar(QAbstractScrollArea *area);
}

namespace WidgetExt
{
    /// The text theme: the font of a style.
    [[nodiscard]] QFont textTheme(material::TextStyle style);
    /// 68 inside a bottom sheet, otherwise 10.
    [[nodiscard]] int sheetTopPadding(const QWidget *context);
    /// The nearest enclosing common scaffold, or nullptr.
    [[nodiscard]] CommonScaffold *commonScaffoldState(const QWidget *context);
    /// Pops the navigator around `context` with `result`; false when there is
    /// nothing to pop.
    bool safeNestedPop(const QWidget *context, const QVariant &result = {});
}
