/*
 * Implements the shared interface helpers. The colour and text-style functions work on values and
 * return a changed copy, while the scroll functions alter the area they are given and the widget
 * functions search from the given widget. CommonTheme alone holds state: it gets derived colours
 * from blendDarken once and then serves them from its cache.
 */
#include "manager/appstate/ui/UiExtensions.h"

#include <QAbstractScrollArea>
#include <QWidget>

#include "navigation/PageStack.h"
#include "overlays/BottomSheet.h"
#include "widgets/Ancestors.h"
#include "widgets/CommonScaffold.h"

using namespace Qt::StringLiterals;

namespace
{
    // Mixes each channel in a straight line, alpha included: t = 0 gives `from`, t = 1 gives `to`.
    // The value of t is not clamped, so callers keep it within 0 … 1.
    QColor uiLerp(const QColor &from, const QColor &to, qreal t)
    {
        const auto mix = [t](qreal a, qreal b) { return a + (b - a) * t; };
        return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())),
            static_cast<float>(mix(from.greenF(), to.greenF())), static_cast<float>(mix(from.blueF(), to.blueF())),
            static_cast<float>(mix(from.alphaF(), to.alphaF())));
    }
}

QString ColorExt::hex(const QColor &color)
{
    // Pads each channel to two digits, so a red of 5 is written "05" and the length stays fixed.
    const QChar zero(u'0');
    return u"#%1%2%3"_s.arg(color.red(), 2, 16, zero)
        .arg(color.green(), 2, 16, zero)
        .arg(color.blue(), 2, 16, zero)
        .toUpper();
}

QColor ColorExt::darken(const QColor &color)
{
    const QColor hsl = color.toHsl();
    const float lightness = std::clamp(hsl.lightnessF() - 0.05f, 0.0f, 1.0f);
    // Qt reports a hue of -1 for greys. Raising it to 0 does not tint them, because their
    // saturation is 0.
    QColor result = QColor::fromHslF(std::max(0.0f, hsl.hslHueF()), hsl.hslSaturationF(), lightness, hsl.alphaF());
    return result.toRgb();
}

QColor ColorExt::blendDarken(const QColor &color, bool darkScheme, qreal amount)
{
    // The target is opaque, so a translucent colour also gains alpha: 0.5 blended by 0.2 becomes
    // 0.6.
    return uiLerp(color, darkScheme ? QColor(255, 255, 255) : QColor(0, 0, 0), amount);
}

material::ColorScheme toPureBlack(material::ColorScheme scheme, bool pureBlack)
{
    if (!pureBlack)
        return scheme;
    // Only these two roles change; the scheme is taken by value, so the caller's own copy is
    // untouched.
    scheme.surface = qRgba(0, 0, 0, 255);
    scheme.surfaceContainer = ColorExt::darken(QColor::fromRgba(scheme.surfaceContainer)).rgba();
    return scheme;
}

CommonTheme::CommonTheme(material::ColorScheme scheme, bool dark, qreal textScale)
    : m_scheme(scheme)
    , m_dark(dark)
    , m_textScale(textScale)
{
}

QColor CommonTheme::darken3PrimaryContainer()
{
    return cachedBlend(u"darken3PrimaryContainer"_s, m_scheme.primaryContainer, 0.3);
}

QColor CommonTheme::darken2SecondaryContainer()
{
    return cachedBlend(u"darken2SecondaryContainer"_s, m_scheme.secondaryContainer, 0.2);
}

QColor CommonTheme::cachedBlend(const QString &key, QRgb color, qreal amount)
{
    // The lookup goes by key alone, so a key must always stand for the same colour and amount.
    // Entries never go stale, because the scheme and the dark flag are not changed after
    // construction.
    if (!m_cache.contains(key))
        m_cache.insert(key, ColorExt::blendDarken(QColor::fromRgba(color), m_dark, amount));
    return m_cache.value(key);
}

TextStyleSpec TextStyleExt::adjustSize(TextStyleSpec style, int delta)
{
    // Qt returns -1 as the pixel size of a font set in points. The delta is therefore added in the
    // unit the font already uses: 14 pixels plus 2 is 16 pixels, 10 points plus 2 is 12 points.
    if (style.font.pixelSize() > 0)
        style.font.setPixelSize(style.font.pixelSize() + delta);
    else
        style.font.setPointSizeF(style.font.pointSizeF() + delta);
    return style;
}

TextStyleSpec TextStyleExt::toLight(TextStyleSpec style)
{
    // A style without a colour stays without one. The alpha is replaced, not scaled, so applying
    // this twice gives the same colour.
    if (style.color)
        style.color = ColorExt::opacity80(*style.color);
    return style;
}

TextStyleSpec TextStyleExt::toLighter(TextStyleSpec style)
{
    if (style.color)
        style.color = ColorExt::opacity60(*style.color);
    return style;
}

TextStyleSpec TextStyleExt::toBold(TextStyleSpec style)
{
    style.font.setWeight(QFont::Bold);
    return style;
}

TextStyleSpec TextStyleExt::toJetBrainsMono(TextStyleSpec style)
{
    // Replaces the whole family list; the two spellings are tried in this order.
    style.font.setFamilies({ u"JetBrainsMono"_s, u"JetBrains Mono"_s });
    return style;
}

void ScrollBehavior::applyBase(QAbstractScrollArea *area)
{
    if (!area)
        return;
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ScrollBehavior::applyHiddenBar(QAbstractScrollArea *area)
{
    if (!area)
        return;
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QFont WidgetExt::textTheme(material::TextStyle style)
{
    return material::TypeScale::font(style);
}

int WidgetExt::sheetTopPadding(const QWidget *context)
{
    return selfOrAncestor<material::BottomSheet>(context) ? 68 : 10;
}

CommonScaffold *WidgetExt::commonScaffoldState(const QWidget *context)
{
    return CommonScaffold::of(context);
}

bool WidgetExt::safeNestedPop(const QWidget *context, const QVariant &result)
{
    material::PageStack *navigator = material::PageStack::of(context);
    // Without a page stack around the widget, pop is not called and the result is false.
    return navigator && navigator->pop(result);
}
