/*
 * Paints a surface that can hold other widgets and turns presses on it into clicked(). The look
 * comes from currentStyle(), which reads state() and the theme; painting and the shadow callback
 * both ask it, so setters that can alter the elevation refresh the shadow as well as schedule a
 * repaint. Hover, press and focus visuals come from the ink inside m_surface, while m_pressed
 * separately links a mouse press to its release.
 */
#include "controls/Card.h"

#include "controls/Ink.h"
#include "internal/Decoration.h"
#include "theme/Elevation.h"
#include "theme/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace material
{
    Card::Card(QWidget *parent)
        : QWidget(parent)
        , m_surface(
              this, 5,
              [this] {
                  return RoundedRect { surfaceRect(), m_radius };
              },
              [this] { return currentStyle().elevation; })
    {
    }

    Card::Card(CardVariant variant, QWidget *parent)
        : Card(parent)
    {
        setVariant(variant);
    }

    Card::~Card() = default;

    void Card::setVariant(CardVariant variant)
    {
        m_variant = variant;
        m_surface.updateShadow();
        update();
    }

    void Card::setCornerRadius(qreal radius)
    {
        // A negative radius becomes 0. The radius changes the shadow's outline but not its
        // elevation, so the shadow is only repainted.
        m_radius = std::max<qreal>(0, radius);
        m_surface.repaintShadow();
        update();
    }

    void Card::setShape(ShapePath shape)
    {
        m_shape = std::move(shape);
        update();
    }

    QPainterPath Card::shapePath() const
    {
        // A custom outline wins over the corner radius, which stays stored and applies again once
        // the function is emptied.
        if (m_shape)
            return m_shape(surfaceRect());
        QPainterPath path;
        path.addRoundedRect(surfaceRect(), m_radius, m_radius);
        return path;
    }

    void Card::setClickable(bool clickable)
    {
        m_clickable = clickable;
        setFocusPolicy(clickable ? Qt::StrongFocus : Qt::NoFocus);
        setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
        // state() masks hover, press and focus by m_clickable, so this switch can change the
        // elevation of a card already under the pointer.
        m_surface.updateShadow();
        update();
    }

    void Card::setSelected(bool selected)
    {
        if (m_selected == selected)
            return;
        m_selected = selected;
        m_surface.updateShadow();
        update();
    }

    void Card::setStyleResolver(StyleResolver resolver)
    {
        m_resolver = std::move(resolver);
        m_surface.updateShadow();
        update();
    }

    CardState Card::state() const
    {
        CardState st;
        // A card that is not clickable never reports hover, press or focus, whatever the ink has
        // tracked, so its look stays still under the pointer.
        st.hovered = m_clickable && m_surface.ink()->isHovered();
        st.pressed = m_clickable && m_surface.ink()->isPressed();
        st.focused = m_clickable && m_surface.ink()->hasVisibleFocus();
        st.enabled = isEnabled();
        st.selected = m_selected;
        return st;
    }

    CardStyle Card::currentStyle() const
    {
        const CardState st = state();
        // A resolver replaces everything below, including the selected and disabled adjustments,
        // so it has to handle those states itself.
        if (m_resolver)
            return m_resolver(st);
        const ColorScheme &s = Theme::instance().scheme();
        CardStyle style;
        style.stateLayer = m_clickable ? QColor::fromRgb(s.onSurface) : QColor();
        switch (m_variant) {
        case CardVariant::elevated:
            style.container = QColor::fromRgb(s.surfaceContainerLow);
            // Hovering raises the card from 1 to 2, and pressing drops it back to 1 even though
            // the pointer is still over it.
            style.elevation = st.hovered && !st.pressed ? 2 : 1;
            break;
        case CardVariant::filled:
            style.container = QColor::fromRgb(s.surfaceContainerHighest);
            break;
        case CardVariant::outlined:
            style.container = QColor::fromRgb(s.surface);
            style.border = QColor::fromRgb(s.outlineVariant);
            break;
        }
        if (m_selected) {
            style.container = QColor::fromRgb(s.secondaryContainer);
            style.stateLayer = m_clickable ? QColor::fromRgb(s.onSecondaryContainer) : QColor();
        }
        // Applied last so that it overrides the variant and the selection: a disabled, selected,
        // elevated card keeps the secondary container colour but gets elevation 0 and no state
        // layer.
        if (!st.enabled) {
            style.elevation = 0;
            style.stateLayer = QColor();
            if (m_variant == CardVariant::outlined)
                style.border = withOpacity(s.outline, StateOpacity::disabledContainer);
        }
        return style;
    }

    QRectF Card::surfaceRect() const
    {
        return QRectF(rect());
    }

    void Card::paintEvent(QPaintEvent *)
    {
        const CardStyle style = currentStyle();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF surface = surfaceRect();
        const QPainterPath shape = shapePath();
        if (style.container.isValid() && style.container.alpha() > 0)
            p.fillPath(shape, style.container);
        if (style.stateLayer.isValid())
            m_surface.ink()->paint(p, shape, style.stateLayer);
        if (style.border.isValid() && style.border.alpha() > 0 && style.borderWidth > 0 && m_shape) {
            // Inside a free-form outline: a pen twice as wide, clipped to the shape.
            p.save();
            // The stroke is centred on the outline, so its outer half is clipped away: a border
            // width of 1 gives a pen of 2, of which 1 stays visible. The save and restore keep the
            // clip from outliving this border.
            p.setClipPath(shape, Qt::IntersectClip);
            p.setPen(QPen(style.border, style.borderWidth * 2));
            p.setBrush(Qt::NoBrush);
            p.drawPath(shape);
            p.restore();
        } else if (style.border.isValid() && style.border.alpha() > 0 && style.borderWidth > 0) {
            // Moving the path in by half the pen keeps the stroke inside the surface. With width 1
            // and radius 12 the inset is 0.5 and the path radius 11.5, so the outer edge still
            // follows radius 12.
            const qreal inset = style.borderWidth / 2;
            p.setPen(QPen(style.border, style.borderWidth));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(surface.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, m_radius - inset),
                std::max<qreal>(0, m_radius - inset));
        }
    }

    void Card::mousePressEvent(QMouseEvent *event)
    {
        if (!m_clickable || event->button() != Qt::LeftButton) {
            // An ignored press goes on to the parent widget, so a plain card does not swallow
            // clicks meant for what contains it.
            event->ignore();
            return;
        }
        m_pressed = true;
        event->accept();
    }

    void Card::mouseReleaseEvent(QMouseEvent *event)
    {
        if (!m_clickable || !m_pressed || event->button() != Qt::LeftButton) {
            event->ignore();
            return;
        }
        m_pressed = false;
        event->accept();
        // The release also arrives when the pointer has left the card, so dragging out before
        // letting go cancels the click.
        if (rect().contains(event->position().toPoint()) && isEnabled())
            emit clicked();
    }

    void Card::keyPressEvent(QKeyEvent *event)
    {
        // The click comes on the key press, and auto-repeat is left out so that holding the key
        // gives one click.
        if (m_clickable && !event->isAutoRepeat()
            && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
            emit clicked();
            return;
        }
        QWidget::keyPressEvent(event);
    }
}
