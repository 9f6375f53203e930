/*
 * Implements an on/off switch whose handle slides between two ends. The checked state is the base
 * class's; a change of it starts an animation that moves a position from 0 (off) to 1 (on) or
 * back. Painting derives the handle's place, its size and the enabled colours from that position,
 * so the picture can lag behind isChecked() while the animation runs.
 */
#include "controls/Switch.h"

#include "controls/Ink.h"
#include "motion/Easing.h"
#include "motion/Motion.h"
#include "theme/Icons.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace material
{
    namespace
    {
        constexpr qreal trackWidth = 52;
        constexpr qreal trackHeight = 32;
        // Diameter of the halo around the handle. It is larger than the track is high, so it sets
        // the widget's height.
        constexpr int stateLayer = 40;
    }

    Switch::Switch(QWidget *parent)
        : QAbstractButton(parent)
        , m_ink(new Ink(this))
        , m_animation(new QVariantAnimation(this))
    {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // paintEvent() draws its own ring that follows the track's shape.
        m_ink->setFocusRingEnabled(false);
        m_animation->setEasingCurve(Easing::standard());
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_position = value.toReal();
            update();
        });
        // Hooked to toggled() and not clicked(), so changes made by program move the handle too.
        connect(this, &QAbstractButton::toggled, this, &Switch::animateTo);
    }

    void Switch::setShowIcons(bool onIcon, bool offIcon)
    {
        m_onIcon = onIcon;
        m_offIcon = offIcon;
        update();
    }

    void Switch::animateTo(bool checked)
    {
        const qreal target = checked ? 1.0 : 0.0;
        m_animation->stop();
        const int duration = Motion::scaled(std::chrono::milliseconds(250));
        // While hidden, or when the scaled duration is zero, the handle jumps straight to its end.
        if (!isVisible() || duration <= 0) {
            m_position = target;
            update();
            return;
        }
        m_animation->setDuration(duration);
        // Starting from the current position keeps a reversal smooth: switched off again at 0.6,
        // the handle travels from 0.6 to 0 and not from 1.
        m_animation->setStartValue(m_position);
        m_animation->setEndValue(target);
        m_animation->start();
    }

    QSize Switch::sizeHint() const
    {
        // At either end the halo, of radius 20, reaches 4 px past the track, whose end radius is
        // 16. The extra 8 makes room for both sides.
        return { static_cast<int>(trackWidth) + 8, stateLayer };
    }

    bool Switch::hitButton(const QPoint &pos) const
    {
        return rect().contains(pos);
    }

    void Switch::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        const bool enabled = isEnabled();
        const qreal t = m_position;

        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(
            QRectF(rect()).center() - QPointF(trackWidth / 2, trackHeight / 2), QSizeF(trackWidth, trackHeight));

        const auto mix = [](const QColor &a, const QColor &b, qreal k) { return blend(a, b, k); };
        QColor trackOff = QColor::fromRgb(s.surfaceContainerHighest);
        QColor trackOn = QColor::fromRgb(s.primary);
        QColor outline = QColor::fromRgb(s.outline);
        QColor handleOff = QColor::fromRgb(s.outline);
        QColor handleOn = QColor::fromRgb(s.onPrimary);
        if (m_ink->isInteracting()) {
            handleOff = QColor::fromRgb(s.onSurfaceVariant);
            handleOn = QColor::fromRgb(s.primaryContainer);
        }
        QColor trackColor = mix(trackOff, trackOn, t);
        QColor handleColor = mix(handleOff, handleOn, t);
        // Disabled colours are not mixed; they change over at the halfway point.
        if (!enabled) {
            trackColor = t > 0.5 ? withOpacity(s.onSurface, StateOpacity::disabledContainer)
                                 : withOpacity(s.surfaceContainerHighest, StateOpacity::disabledContainer);
            outline = withOpacity(s.onSurface, StateOpacity::disabledContainer);
            handleColor
                = t > 0.5 ? QColor::fromRgb(s.surface) : withOpacity(s.onSurface, StateOpacity::disabledContent);
        }

        p.setPen(Qt::NoPen);
        p.setBrush(trackColor);
        p.drawRoundedRect(track, trackHeight / 2, trackHeight / 2);
        // The border fades as the switch turns on: at t = 0.25 it keeps three quarters of its
        // alpha, and at 1 it is left out. The 1 px inset keeps the 2 px pen inside the track.
        if (t < 1.0) {
            QColor border = outline;
            border.setAlphaF(static_cast<float>(border.alphaF() * (1.0 - t)));
            p.setPen(QPen(border, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(track.adjusted(1, 1, -1, -1), trackHeight / 2 - 1, trackHeight / 2 - 1);
        }

        // Which icon applies is decided by the handle's position, so during the animation it
        // changes at the midpoint.
        const bool hasIcon = (t > 0.5 && m_onIcon) || (t <= 0.5 && m_offIcon);
        // Without an icon the handle grows from 16 to 24 on the way, being 20 at the middle; with
        // one it is 24 throughout, to hold the 16 px glyph. Pressing overrides both.
        qreal diameter = (hasIcon ? 24.0 : 16.0 + 8.0 * t);
        if (m_ink->isPressed())
            diameter = 28.0;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Only the placement is mirrored for right-to-left; colours and sizes still follow t. The
        // centre travels 20 px, so t = 0.25 puts it 5 px from the off end.
        const qreal pos = rtl ? 1.0 - t : t;
        const qreal left = track.left() + trackHeight / 2;
        const qreal right = track.right() - trackHeight / 2;
        const QPointF centre(left + (right - left) * pos, track.center().y());

        // State layer around the handle.
        if (enabled && m_ink->stateOpacity() > 0) {
            const QColor layer = t > 0.5 ? QColor::fromRgb(s.primary) : QColor::fromRgb(s.onSurface);
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(layer, m_ink->stateOpacity()));
            p.drawEllipse(centre, stateLayer / 2.0, stateLayer / 2.0);
        }
        if (m_ink->hasVisibleFocus()) {
            p.setPen(QPen(QColor::fromRgb(s.secondary), 3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(track.adjusted(-3.5, -3.5, 3.5, 3.5), trackHeight / 2 + 3.5, trackHeight / 2 + 3.5);
        }

        // Drawn after the halo and focus ring so that the handle lies on top of them.
        p.setPen(Qt::NoPen);
        p.setBrush(handleColor);
        p.drawEllipse(centre, diameter / 2, diameter / 2);

        if (hasIcon) {
            const QColor iconColor = !enabled ? withOpacity(s.onSurface, StateOpacity::disabledContent)
                : t > 0.5                     ? QColor::fromRgb(s.primary)
                                              : QColor::fromRgb(s.surfaceContainerHighest);
            Icons::paint(
                p, QRectF(centre - QPointF(8, 8), QSizeF(16, 16)), t > 0.5 ? Icon::check : Icon::close, iconColor);
        }
    }
}
