/*
 * Draws linear and circular progress bars, either at a set value or as a running animation. The
 * shared base holds the value, the mode, a repaint timer and a clock; the two subclasses only
 * paint. Ticks merely request a repaint, and each paint works out its frame from the seconds since
 * the clock started, so no animation state is stored between frames. The timer runs only while the
 * widget is both indeterminate and visible.
 */
#include "controls/ProgressIndicator.h"

#include "motion/Easing.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace material
{
    ProgressIndicatorBase::ProgressIndicatorBase(QWidget *parent)
        : QWidget(parent)
    {
        // About 60 repaints a second. A late tick costs smoothness but not speed, because
        // positions come from phase() and not from counting ticks.
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }

    void ProgressIndicatorBase::setValue(qreal value)
    {
        // This must come before the clamp: comparisons with NaN are false, so std::clamp would
        // hand NaN through to the painting arithmetic.
        if (std::isnan(value))
            value = 0;
        value = std::clamp<qreal>(value, 0.0, 1.0);
        // qFuzzyCompare is relative and practically useless when one side is 0, so both sides are
        // shifted by 1 to compare values near 0 sensibly.
        if (qFuzzyCompare(m_value + 1.0, value + 1.0))
            return;
        m_value = value;
        update();
    }

    void ProgressIndicatorBase::setIndeterminate(bool indeterminate)
    {
        if (m_indeterminate == indeterminate)
            return;
        m_indeterminate = indeterminate;
        updateTimer();
        update();
    }

    void ProgressIndicatorBase::showEvent(QShowEvent *event)
    {
        QWidget::showEvent(event);
        updateTimer();
    }

    void ProgressIndicatorBase::hideEvent(QHideEvent *event)
    {
        QWidget::hideEvent(event);
        updateTimer();
    }

    // Reached from the mode setter and from show and hide, so it may run when nothing has changed.
    // The clock restarts only if the timer was idle; otherwise a repeated call would make the
    // animation jump back to its start. After being hidden, the animation begins again at phase 0.
    void ProgressIndicatorBase::updateTimer()
    {
        if (m_indeterminate && isVisible()) {
            if (!m_timer.isActive()) {
                m_clock.start();
                m_timer.start();
            }
        } else {
            m_timer.stop();
        }
    }

    LinearProgressIndicator::LinearProgressIndicator(QWidget *parent)
        : ProgressIndicatorBase(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    void LinearProgressIndicator::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal h = std::min<qreal>(height(), 4);
        const qreal y = (height() - h) / 2;
        const qreal w = width();
        const qreal r = h / 2;
        const QColor track = QColor::fromRgb(s.secondaryContainer);
        const QColor indicator
            = isEnabled() ? QColor::fromRgb(s.primary) : withOpacity(s.onSurface, StateOpacity::disabledContent);
        constexpr qreal gap = 4;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Takes distances from the leading edge and mirrors them for right-to-left, so callers
        // never handle direction. Pieces of half a pixel or less, including negative lengths, are
        // dropped; the callers rely on this when a gap leaves no room.
        const auto bar = [&](qreal from, qreal to, const QColor &color) {
            if (to - from <= 0.5)
                return;
            const qreal x0 = rtl ? w - to : from;
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(x0, y, to - from, h), r, r);
        };

        if (!isIndeterminate()) {
            // At width 240 and value 0.5 the indicator covers 0 to 120 and the track 124 to 240.
            // At 0 the track takes the full width with no gap; at 0.99 it would start at 241.6,
            // past the end, so bar() skips it.
            const qreal end = w * value();
            bar(0, end, indicator);
            bar(end > 0 ? end + gap : 0, w, track);
            // The stop indicator marks where the track ends.
            if (value() < 1.0) {
                p.setBrush(indicator);
                p.drawEllipse(QPointF(rtl ? r : w - r, y + r), r, r);
            }
            return;
        }

        // Two segments chase each other across the track every 1.8 s.
        const qreal cycle = std::fmod(phase(), 1.8) / 1.8;
        static const QEasingCurve head = Easing::cubic(0.2, 0.0, 0.8, 1.0);
        static const QEasingCurve tail = Easing::cubic(0.4, 0.0, 1.0, 1.0);
        // Maps the cycle to a progress t inside this segment's own time window and returns its
        // tail and head positions. The head runs 1.3 times faster and is done at t of about 0.77,
        // leaving the tail to catch up. With cycle 0.3 the first segment has t = 0.5 and a head
        // progress of 0.65, while the second has not begun.
        const auto segment = [&](qreal start, qreal length) {
            const qreal t = (cycle - start) / length;
            // Outside its window a segment is reported as -1, which the loop below tests for.
            if (t <= 0 || t >= 1)
                return std::pair<qreal, qreal>(-1, -1);
            return std::pair<qreal, qreal>(
                w * tail.valueForProgress(t), w * head.valueForProgress(std::min(1.0, t * 1.3)));
        };
        const auto first = segment(0.0, 0.6);
        // The second window opens at 0.45, before the first closes at 0.6, and ends exactly when
        // the cycle wraps.
        const auto second = segment(0.45, 0.55);
        qreal cursor = 0;
        for (const auto &[from, to] : { first, second }) {
            if (from < 0)
                continue;
            bar(cursor, from - gap, track);
            bar(from, to, indicator);
            cursor = to + gap;
        }
        bar(cursor, w, track);
    }

    CircularProgressIndicator::CircularProgressIndicator(QWidget *parent)
        : ProgressIndicatorBase(parent)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    void CircularProgressIndicator::setDiameter(int diameter)
    {
        // The size hint is built from the diameter, so the layout has to be told. The stroke width
        // needs only a repaint, as it is drawn inside the box.
        m_diameter = std::max(8, diameter);
        updateGeometry();
        update();
    }

    void CircularProgressIndicator::setStrokeWidth(qreal width)
    {
        m_stroke = std::max<qreal>(1, width);
        update();
    }

    void CircularProgressIndicator::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on its path, so half the stroke falls outside the arc. Taking off one
        // stroke keeps it within the widget: 48 less 4 gives an arc 44 across.
        const qreal size = std::min(width(), height()) - m_stroke;
        const QRectF arcRect(QRectF(rect()).center() - QPointF(size / 2, size / 2), QSizeF(size, size));
        const QColor indicator
            = isEnabled() ? QColor::fromRgb(s.primary) : withOpacity(s.onSurface, StateOpacity::disabledContent);
        QPen pen(indicator, m_stroke, Qt::SolidLine, Qt::RoundCap);
        // Gap between indicator and track, in degrees, including the round caps.
        const qreal gapDegrees = (m_stroke * 2.0) / (std::numbers::pi * size) * 360.0;

        if (!isIndeterminate()) {
            const qreal sweep = 360.0 * value();
            if (sweep > 0) {
                p.setPen(pen);
                // Qt counts arc angles in sixteenths of a degree, anticlockwise from three
                // o'clock. So 90 is the top and a negative span runs clockwise.
                p.drawArc(arcRect, 90 * 16, -qRound(sweep * 16));
            }
            // With the default sizes a gap is about 20.8 degrees. At value 0.25 the sweep is 90,
            // leaving a track of about 228.3 degrees that starts at -20.8. Above a value of
            // roughly 0.88 the two gaps use up the rest and no track is drawn; at 0 it is a full
            // ring.
            const qreal trackSweep = 360.0 - sweep - (sweep > 0 ? 2 * gapDegrees : 0);
            if (trackSweep > 0) {
                pen.setColor(QColor::fromRgb(s.secondaryContainer));
                p.setPen(pen);
                const qreal start = 90.0 - sweep - (sweep > 0 ? gapDegrees : 0);
                p.drawArc(arcRect, qRound(start * 16), -qRound(trackSweep * 16));
            }
            return;
        }

        paintIndeterminate(p, QRectF(rect()), m_stroke, indicator, phase());
    }

    void CircularProgressIndicator::paintIndeterminate(
        QPainter &painter, const QRectF &box, qreal stroke, const QColor &color, qreal phaseSeconds)
    {
        const qreal size = std::min(box.width(), box.height()) - stroke;
        const QRectF arcRect(box.center() - QPointF(size / 2, size / 2), QSizeF(size, size));
        // The arc grows and shrinks while the whole turns.
        const qreal t = phaseSeconds;
        const qreal cycle = std::fmod(t, 1.333) / 1.333;
        static const QEasingCurve grow = Easing::standard();
        const qreal expand
            = cycle < 0.5 ? grow.valueForProgress(cycle * 2) : 1.0 - grow.valueForProgress((cycle - 0.5) * 2);
        const qreal sweep = 10.0 + 260.0 * expand;
        // Three parts add up: a steady 300 degrees a second, up to 260 more while the arc shrinks,
        // and 260 for each finished cycle. The shrink part moves the tail forward by just what the
        // sweep loses, so the head keeps its steady pace. The per-cycle part takes over that 260
        // when the cycle wraps, which avoids a jump.
        const qreal rotation
            = std::fmod(t * 300.0 + (cycle >= 0.5 ? 260.0 * grow.valueForProgress((cycle - 0.5) * 2) : 0.0)
                    + std::floor(t / 1.333) * 260.0,
                360.0);
        // The painter belongs to the caller, so its pen and brush are put back afterwards.
        painter.save();
        painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawArc(arcRect, qRound((90.0 - rotation) * 16), -qRound(sweep * 16));
        painter.restore();
    }
}
