/*
 * Lays out and paints a fixed-height chip with an optional leading glyph, a label and an optional
 * cross, in either layout direction. sizeHint() and paintEvent() use the same slot widths and have
 * to change together, and removeRect() serves both to draw the cross and to test the mouse against
 * it. A press on the cross is kept from the base button through m_pressOnRemove, so it leads to
 * removeRequested() and not to clicked(). Ordinary clicks and checking are left to
 * QAbstractButton.
 */
#include "controls/Chip.h"

#include "controls/Ink.h"
#include "internal/Decoration.h"
#include "internal/TextFit.h"
#include "theme/Elevation.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace material
{
    namespace
    {
        constexpr int chipHeight = 32;
        constexpr int chipIconPx = 18;
        constexpr qreal chipRadius = 8;
    }

    Chip::Chip(QWidget *parent)
        : QAbstractButton(parent)
        , m_surface(
              this, 2,
              [this] {
                  return RoundedRect { chipRect(), chipRadius };
              },
              [this] { return elevation(); })
    {
        setFont(TypeScale::font(TextStyle::labelLarge));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // With both directions fixed, layouts follow sizeHint() exactly, so whatever changes the
        // content width has to call updateGeometry().
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The check of a selected filter chip widens it.
        connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
    }

    Chip::Chip(const QString &text, ChipVariant variant, QWidget *parent)
        : Chip(parent)
    {
        setText(text);
        setVariant(variant);
    }

    Chip::~Chip() = default;

    void Chip::setVariant(ChipVariant variant)
    {
        m_variant = variant;
        setCheckable(variant == ChipVariant::filter);
        // The input variant only switches the cross on. Call setRemovable(false) after this to
        // have an input chip without one; changing to another variant leaves the cross as it is.
        if (variant == ChipVariant::input)
            m_removable = true;
        updateGeometry();
        update();
    }

    void Chip::setLeadingIcon(std::optional<Icon> icon)
    {
        m_icon = icon;
        updateGeometry();
        update();
    }

    void Chip::setRemovable(bool removable)
    {
        m_removable = removable;
        updateGeometry();
        update();
    }

    void Chip::setElevated(bool elevated)
    {
        m_elevated = elevated;
        // The shadow takes its level from elevation(), which depends on this flag.
        m_surface.updateShadow();
        update();
    }

    int Chip::elevation() const
    {
        if (!m_elevated || !isEnabled())
            return 0;
        // Resting and pressed are level 1; only hovering without a press lifts the chip to 2.
        return m_surface.ink()->isHovered() && !m_surface.ink()->isPressed() ? 2 : 1;
    }

    bool Chip::showsLeading() const
    {
        return m_icon.has_value() || (m_variant == ChipVariant::filter && isChecked());
    }

    QSize Chip::sizeHint() const
    {
        // A glyph slot is 8 + 18 + 8 = 34 wide, an end without a glyph has 16 of padding. A chip
        // with an icon, a cross and a label 50 wide is 34 + 50 + 34 = 118 wide.
        const int leading = showsLeading() ? 8 + chipIconPx + 8 : 16;
        const int trailing = m_removable ? 8 + chipIconPx + 8 : 16;
        return { leading + textWidth(QFontMetricsF(font()), text()) + trailing, chipHeight };
    }

    QRectF Chip::chipRect() const
    {
        // Centred when the widget is taller than the chip: at a height of 40 the chip starts at y
        // = 4.
        return QRectF(0, (height() - chipHeight) / 2.0, width(), chipHeight);
    }

    QRectF Chip::removeRect() const
    {
        const QRectF chip = chipRect();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The hit area is the cross of 18 with 4 more on both sides, over the full chip height.
        // Left to right it spans from 30 to 4 before the right edge, which centres the cross 17
        // from that edge; right to left mirrors this.
        const qreal x = rtl ? chip.left() + 4 : chip.right() - 8 - chipIconPx - 4;
        return QRectF(x, chip.top(), chipIconPx + 8, chip.height());
    }

    void Chip::mousePressEvent(QMouseEvent *event)
    {
        m_pressOnRemove = m_removable && event->button() == Qt::LeftButton && removeRect().contains(event->position());
        // The base class does not see this press, so the button is not pressed down and a filter
        // chip does not toggle.
        if (m_pressOnRemove) {
            event->accept();
            return;
        }
        QAbstractButton::mousePressEvent(event);
    }

    void Chip::mouseReleaseEvent(QMouseEvent *event)
    {
        if (m_pressOnRemove) {
            // Cleared before the signal goes out, so a slot finds the press already finished.
            m_pressOnRemove = false;
            event->accept();
            // Letting go outside the cross cancels the removal, and clicked() is not emitted
            // either.
            if (removeRect().contains(event->position()))
                emit removeRequested();
            return;
        }
        QAbstractButton::mouseReleaseEvent(event);
    }

    void Chip::keyPressEvent(QKeyEvent *event)
    {
        if (m_removable && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
            emit removeRequested();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

    void Chip::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        const bool enabled = isEnabled();
        const bool selected = m_variant == ChipVariant::filter && isChecked();
        const bool rtl = layoutDirection() == Qt::RightToLeft;

        QColor container = m_elevated ? QColor::fromRgb(s.surfaceContainerLow) : QColor(Qt::transparent);
        QColor label
            = m_variant == ChipVariant::assist ? QColor::fromRgb(s.onSurface) : QColor::fromRgb(s.onSurfaceVariant);
        QColor icon = m_variant == ChipVariant::assist || m_variant == ChipVariant::input
            ? QColor::fromRgb(s.primary)
            : QColor::fromRgb(s.onSurfaceVariant);
        QColor outline = QColor::fromRgb(s.outlineVariant);
        if (selected) {
            container = QColor::fromRgb(s.secondaryContainer);
            label = QColor::fromRgb(s.onSecondaryContainer);
            icon = label;
            outline = Qt::transparent;
        }
        if (m_elevated)
            outline = Qt::transparent;
        // Runs after the selected and elevated choices, so the alpha tests see their result: a
        // container or outline that was transparent stays so, and a disabled chip does not gain
        // one.
        if (!enabled) {
            label = icon = withOpacity(s.onSurface, StateOpacity::disabledContent);
            if (container.alpha() > 0)
                container = withOpacity(s.onSurface, StateOpacity::disabledContainer);
            if (outline.alpha() > 0)
                outline = withOpacity(s.onSurface, StateOpacity::disabledContainer);
        }

        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF chip = chipRect();
        QPainterPath shape;
        shape.addRoundedRect(chip, chipRadius, chipRadius);
        if (container.alpha() > 0)
            p.fillPath(shape, container);
        if (outline.alpha() > 0) {
            p.setPen(QPen(outline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), chipRadius - 0.5, chipRadius - 0.5);
        }
        m_surface.ink()->paint(p, shape, label);

        qreal x = rtl ? chip.right() : chip.left();
        // Takes the next slot of width w from the reading side and returns its left edge. In a
        // chip 100 wide, the steps 8 and 18 put the glyph at 8 left to right, and at 100 - 8 - 18
        // = 74 right to left.
        const auto advance = [&](qreal w) {
            const qreal start = rtl ? x - w : x;
            x = rtl ? x - w : x + w;
            return start;
        };
        if (showsLeading()) {
            advance(8);
            // A selected filter chip shows the check in place of its own icon. If it is not
            // selected, showsLeading() was true only because m_icon is set, so reading it is
            // valid.
            const Icon glyph = selected ? Icon::check : *m_icon;
            Icons::paint(p, QRectF(advance(chipIconPx), chip.center().y() - chipIconPx / 2.0, chipIconPx, chipIconPx),
                glyph, selected ? label : icon);
            advance(8);
        } else {
            advance(16);
        }
        const int trailing = m_removable ? 8 + chipIconPx + 8 : 16;
        // The label gets what the leading and trailing parts leave over: 100 - 34 - 34 = 32 for a
        // chip 100 wide with a glyph and a cross. The floor of 0 covers a chip squeezed below its
        // size hint.
        const qreal textWidth
            = std::max<qreal>(0, chip.width() - std::abs(x - (rtl ? chip.right() : chip.left())) - trailing);
        p.setPen(label);
        p.setFont(font());
        p.drawText(QRectF(advance(textWidth), chip.top(), textWidth, chip.height()), Qt::AlignCenter,
            fitText(QFontMetricsF(font()), text(), textWidth));
        if (m_removable) {
            const QRectF r = removeRect();
            Icons::paint(p,
                QRectF(r.center() - QPointF(chipIconPx / 2.0, chipIconPx / 2.0), QSizeF(chipIconPx, chipIconPx)),
                Icon::close, label);
        }
    }
}
