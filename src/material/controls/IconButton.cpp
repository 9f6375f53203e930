/*
 * Paints a round button with one centred glyph, optionally checkable. containerSize() is the base
 * for the size hint, the painted circle and the focus ring, so changes to density or glyph size
 * also update the geometry, while colour and glyph changes only repaint. paintEvent() picks
 * container and content colours by variant and check state, then lets the disabled state override
 * them.
 */
#include "controls/IconButton.h"

#include "controls/Ink.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace material
{
    IconButton::IconButton(QWidget *parent)
        : QAbstractButton(parent)
        , m_ink(new Ink(this))
    {
        m_ink->setCenteredRipple(true);
        // The shape is computed when asked for, so the ring follows later changes of size and
        // density.
        m_ink->setFocusRingShape([this] { return RoundedRect { circleRect(), containerSize() / 2.0 }; });
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    IconButton::IconButton(Icon icon, IconButtonVariant variant, QWidget *parent)
        : IconButton(parent)
    {
        m_icon = icon;
        m_variant = variant;
    }

    void IconButton::setGlyph(Icon icon)
    {
        m_icon = icon;
        update();
    }

    void IconButton::setSelectedGlyph(std::optional<Icon> icon)
    {
        m_selectedIcon = icon;
        update();
    }

    void IconButton::setVariant(IconButtonVariant variant)
    {
        m_variant = variant;
        update();
    }

    void IconButton::setGlyphSize(int size)
    {
        // Glyphs are at least 8 pixels; smaller values, including negative ones, are raised to
        // that.
        m_glyphSize = std::max(8, size);
        updateGeometry();
        update();
    }

    void IconButton::setDensity(int density)
    {
        // Values outside the range are clamped, so -5 is stored as -3.
        m_density = std::clamp(density, -3, 0);
        updateGeometry();
        update();
    }

    void IconButton::setContentColor(std::optional<QColor> color)
    {
        m_contentColor = color;
        update();
    }

    int IconButton::containerSize() const
    {
        // Each density step takes 4 off the 40, but the circle keeps at least 4 around the glyph.
        // At density -3 a glyph of 24 gives max(28, 32) = 32.
        return std::max(40 + 4 * m_density, m_glyphSize + 8);
    }

    QRectF IconButton::circleRect() const
    {
        const qreal size = containerSize();
        // Centred in the widget, so a button stretched to 48 by 48 with a container of 40 has its
        // circle inset by 4 on all sides.
        return { QRectF(rect()).center() - QPointF(size / 2, size / 2), QSizeF(size, size) };
    }

    QSize IconButton::sizeHint() const
    {
        const int size = containerSize();
        return { size, size };
    }

    void IconButton::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        const bool selected = isCheckable() && isChecked();
        // The filled and tonal variants need both flags: a button that cannot be checked is
        // painted in the same strong colours as a checked one, and only an unchecked toggle gets
        // the muted container.
        const bool toggle = isCheckable();

        QColor container = Qt::transparent;
        QColor content;
        switch (m_variant) {
        case IconButtonVariant::standard:
            content = selected ? QColor::fromRgb(s.primary) : QColor::fromRgb(s.onSurfaceVariant);
            // The custom colour applies to the standard variant alone, and gives way to the
            // primary colour while selected.
            if (m_contentColor && !selected)
                content = *m_contentColor;
            break;
        case IconButtonVariant::filled:
            if (toggle && !selected) {
                container = QColor::fromRgb(s.surfaceContainerHighest);
                content = QColor::fromRgb(s.primary);
            } else {
                container = QColor::fromRgb(s.primary);
                content = QColor::fromRgb(s.onPrimary);
            }
            break;
        case IconButtonVariant::tonal:
            if (toggle && !selected) {
                container = QColor::fromRgb(s.surfaceContainerHighest);
                content = QColor::fromRgb(s.onSurfaceVariant);
            } else {
                container = QColor::fromRgb(s.secondaryContainer);
                content = QColor::fromRgb(s.onSecondaryContainer);
            }
            break;
        case IconButtonVariant::outlined:
            if (selected) {
                container = QColor::fromRgb(s.inverseSurface);
                content = QColor::fromRgb(s.inverseOnSurface);
            } else {
                content = QColor::fromRgb(s.onSurfaceVariant);
            }
            break;
        }
        // Comes after the variants, so it also replaces a custom content colour. A transparent
        // container stays transparent, which keeps a disabled standard button without a disc.
        if (!isEnabled()) {
            if (container.alpha() > 0)
                container = withOpacity(s.onSurface, StateOpacity::disabledContainer);
            content = withOpacity(s.onSurface, StateOpacity::disabledContent);
        }

        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = circleRect();
        QPainterPath shape;
        shape.addEllipse(circle);
        if (container.alpha() > 0)
            p.fillPath(shape, container);
        // A selected outlined button has a filled container instead of the line. The inset of 0.5
        // keeps the 1 pixel stroke within the circle.
        if (m_variant == IconButtonVariant::outlined && !selected) {
            p.setPen(QPen(
                isEnabled() ? QColor::fromRgb(s.outline) : withOpacity(s.onSurface, StateOpacity::disabledContainer),
                1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        }
        m_ink->paint(p, shape, content);

        // Without a separate selected glyph the normal one is used in both states.
        const Icon glyph = selected && m_selectedIcon ? *m_selectedIcon : m_icon;
        const QRectF iconRect(
            circle.center() - QPointF(m_glyphSize / 2.0, m_glyphSize / 2.0), QSizeF(m_glyphSize, m_glyphSize));
        // The last argument is true only in a right-to-left layout and for glyphs that Icons
        // reports as directional; others are painted the same in both directions.
        Icons::paint(p, iconRect, glyph, content, layoutDirection() == Qt::RightToLeft && Icons::isDirectional(glyph));
    }
}
