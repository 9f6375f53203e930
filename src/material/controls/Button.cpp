/*
 * Draws a push button in five variants with an optional icon or progress ring before the label.
 * Setters store a value and then request a new layout, a repaint or both; the size hints and
 * paintEvent() work out the rest from that state. containerHeight() and paddings() serve both
 * layout and painting, so a change there moves the two together. Colours are read from the theme
 * on each paint and are not stored.
 */
#include "controls/Button.h"

#include "controls/Ink.h"
#include "controls/ProgressIndicator.h"
#include "internal/Decoration.h"
#include "internal/TextFit.h"
#include "theme/Elevation.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace material
{
    namespace
    {
        constexpr int buttonIconPx = 18;
        constexpr int iconGap = 8;
    }

    // The surface gets its shape and elevation as callbacks, so both are computed from the
    // button's state at the time of the call.
    Button::Button(QWidget *parent)
        : QPushButton(parent)
        , m_surface(
              this, 2,
              [this] {
                  return RoundedRect { surfaceRect(), containerHeight() / 2.0 };
              },
              [this] { return elevation(); })
    {
        setFont(TypeScale::font(TextStyle::labelLarge));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_progressTick.setInterval(16);
        connect(&m_progressTick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }

    Button::Button(const QString &text, ButtonVariant variant, QWidget *parent)
        : Button(parent)
    {
        setText(text);
        setVariant(variant);
    }

    Button::~Button() = default;

    void Button::setVariant(ButtonVariant variant)
    {
        if (m_variant == variant)
            return;
        m_variant = variant;
        // elevation() depends on the variant, so the shadow has to follow the change.
        m_surface.updateShadow();
        updateGeometry();
        update();
    }

    void Button::setLeadingIcon(std::optional<Icon> icon)
    {
        if (m_icon == icon)
            return;
        m_icon = icon;
        updateGeometry();
        update();
    }

    void Button::setLeadingProgress(std::optional<int> diameter)
    {
        if (m_progress == diameter)
            return;
        const bool wasSet = m_progress.has_value();
        m_progress = diameter;
        // The clock starts only when a ring appears, so a new diameter does not restart the
        // animation. Removing the ring stops the timer, which would otherwise keep repainting an
        // idle button.
        if (m_progress && !wasSet) {
            m_progressClock.start();
            m_progressTick.start();
        } else if (!m_progress) {
            m_progressTick.stop();
        }
        updateGeometry();
        update();
    }

    void Button::setDensity(int density)
    {
        // Clamping comes before the comparison, so asking for -5 at density -3 changes nothing.
        density = std::clamp(density, -3, 0);
        if (m_density == density)
            return;
        m_density = density;
        m_surface.repaintShadow();
        updateGeometry();
        update();
    }

    void Button::setHorizontalPadding(std::optional<int> padding)
    {
        if (m_padding == padding)
            return;
        m_padding = padding;
        updateGeometry();
        update();
    }

    void Button::setContainerColorRole(std::optional<ColorRole> role)
    {
        // The role is a member pointer into ColorScheme, resolved at paint time, so it picks up
        // the theme's current colours. It does not affect the size, hence no updateGeometry().
        m_containerRole = role;
        update();
    }

    void Button::setContentColorRole(std::optional<ColorRole> role)
    {
        m_contentRole = role;
        update();
    }

    int Button::containerHeight() const
    {
        // Density 0 to -3 gives 40, 36, 32 and 28 pixels.
        return 40 + 4 * m_density;
    }

    int Button::elevation() const
    {
        if (m_variant != ButtonVariant::elevated || !isEnabled())
            return 0;
        // An enabled elevated button rests at 1, rises to 2 while hovered and drops back to 1
        // while pressed.
        return m_surface.ink()->isHovered() && !m_surface.ink()->isPressed() ? 2 : 1;
    }

    std::pair<int, int> Button::paddings() const
    {
        if (m_padding)
            return { *m_padding, *m_padding };
        const bool textLike = m_variant == ButtonVariant::text;
        const int trailing = (textLike ? 12 : 24) + 4 * m_density;
        // The leading side is tighter when something precedes the label: a filled button at
        // density -1 gets 12 before and 20 after, against 20 on both sides without.
        const int leading = hasLeading() ? (textLike ? 12 : 16) + 4 * m_density : trailing;
        return { leading, trailing };
    }

    QSize Button::sizeHint() const
    {
        const auto [leading, trailing] = paddings();
        int width = leading + textWidth(QFontMetricsF(font()), text()) + trailing;
        if (hasLeading())
            width += buttonIconPx + iconGap;
        width = std::max(width, 48 + 4 * m_density);
        return { width, containerHeight() };
    }

    QSize Button::minimumSizeHint() const
    {
        return sizeHint();
    }

    QRectF Button::surfaceRect() const
    {
        const QRectF box(rect());
        // The container keeps its own height and sits centred in a taller widget: 40 in a height
        // of 48 leaves 4 pixels above and below.
        return { box.left(), box.center().y() - containerHeight() / 2.0, box.width(), qreal(containerHeight()) };
    }

    void Button::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        const bool enabled = isEnabled();

        // Full transparency stands for no container: it is not filled and gets no disabled tint.
        QColor container = Qt::transparent;
        QColor content;
        switch (m_variant) {
        case ButtonVariant::filled:
            container = QColor::fromRgb(s.primary);
            content = QColor::fromRgb(s.onPrimary);
            break;
        case ButtonVariant::tonal:
            container = QColor::fromRgb(s.secondaryContainer);
            content = QColor::fromRgb(s.onSecondaryContainer);
            break;
        case ButtonVariant::elevated:
            container = QColor::fromRgb(s.surfaceContainerLow);
            content = QColor::fromRgb(s.primary);
            break;
        case ButtonVariant::outlined:
        case ButtonVariant::text:
            content = QColor::fromRgb(s.primary);
            break;
        }
        if (m_containerRole)
            container = QColor::fromRgb(s.*(*m_containerRole));
        if (m_contentRole)
            content = QColor::fromRgb(s.*(*m_contentRole));
        // Comes after the role overrides, so a disabled button looks disabled whatever roles were
        // set.
        if (!enabled) {
            if (container.alpha() > 0)
                container = withOpacity(s.onSurface, StateOpacity::disabledContainer);
            content = withOpacity(s.onSurface, StateOpacity::disabledContent);
        }

        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF surface = surfaceRect();
        const qreal radius = surface.height() / 2.0;
        QPainterPath shape;
        shape.addRoundedRect(surface, radius, radius);

        if (container.alpha() > 0)
            p.fillPath(shape, container);
        if (m_variant == ButtonVariant::outlined) {
            const QColor outline = enabled
                ? (m_surface.ink()->hasVisibleFocus() ? QColor::fromRgb(s.primary) : QColor::fromRgb(s.outline))
                : withOpacity(s.onSurface, StateOpacity::disabledContainer);
            p.setPen(QPen(outline, 1));
            p.setBrush(Qt::NoBrush);
            // The pen straddles its path, so half a pixel of inset keeps the 1 pixel line inside
            // the surface, and the radius shrinks by the same amount to stay parallel to the edge.
            p.drawRoundedRect(surface.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
        }
        m_surface.ink()->paint(p, shape, content);

        // Content: optional icon and the label, centred between the paddings.
        const auto [leading, trailing] = paddings();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const int iconPart = hasLeading() ? buttonIconPx + iconGap : 0;
        const qreal space = surface.width() - leading - trailing;
        const QString label = fitText(QFontMetricsF(font()), text(), space - iconPart);
        const int labelWidth = material::textWidth(QFontMetricsF(font()), label);
        const qreal groupWidth = labelWidth + iconPart;
        // Width 200, paddings 16 and 24, label 80 and icon part 26 leave 54 spare, so start is 43,
        // or 51 right to left. The max() keeps content that is too wide from starting before the
        // padding.
        const qreal start
            = (rtl ? surface.left() + trailing : surface.left() + leading) + std::max<qreal>(0, space - groupWidth) / 2;
        qreal x = start;
        if (hasLeading()) {
            const qreal iconX = rtl ? start + groupWidth - buttonIconPx : start;
            const QRectF slot(iconX, surface.center().y() - buttonIconPx / 2.0, buttonIconPx, buttonIconPx);
            // A ring takes precedence over an icon. Without a ring, hasLeading() has to mean that
            // m_icon is set, since it is dereferenced below.
            if (m_progress) {
                const qreal size = *m_progress;
                // The phase comes from the clock and not from counting ticks, so late repaints do
                // not slow the ring. Its diameter is centred on the slot and leaves the layout
                // unchanged.
                CircularProgressIndicator::paintIndeterminate(p,
                    QRectF(slot.center() - QPointF(size / 2, size / 2), QSizeF(size, size)), 2, content,
                    m_progressClock.elapsed() / 1000.0);
            } else {
                Icons::paint(p, slot, *m_icon, content, rtl && Icons::isDirectional(*m_icon));
            }
            // Right to left, the icon sits at the far end of the group, so the label begins at
            // start.
            if (!rtl)
                x += iconPart;
        }
        p.setPen(content);
        p.setFont(font());
        const QRectF textRect(x, surface.top(), labelWidth, surface.height());
        p.drawText(textRect, Qt::AlignCenter, label);
    }
}
