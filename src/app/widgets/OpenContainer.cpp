/*
 * Animates a page growing out of an element and shrinking back into it. An overlay on the page
 * stack paints snapshots of both inside a rectangle interpolated by m_t between the element's and
 * the stack's. open() takes the snapshots around the push and runs m_t to 1; when the page is
 * later hidden, the event filter takes new ones and runs m_t back to 0. The overlay stays alive
 * but hidden in between, and deletes itself after the way back.
 */
#include "widgets/OpenContainer.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "motion/Easing.h"
#include "motion/Motion.h"
#include "navigation/PageStack.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;

namespace
{
    /// One segment of a tween sequence: its weight and the values it runs between.
    struct ContainerSegment
    {
        qreal weight;
        qreal begin;
        qreal end;
    };

    // Finds the segment that holds t and interpolates inside it; the weights are shares of the
    // whole and should add up to 1. Flipping reverses the order and swaps the ends of each
    // segment. For the fade-in below, t = 0.3 is halfway through the second segment and gives 0.5;
    // flipped, the same t lies in the long flat segment and gives 1, and 0.5 comes at t = 0.7.
    qreal containerSequence(const std::array<ContainerSegment, 3> &segments, qreal t, bool flipped)
    {
        std::array<ContainerSegment, 3> order = segments;
        if (flipped) {
            order = { ContainerSegment { segments[2].weight, segments[2].end, segments[2].begin },
                ContainerSegment { segments[1].weight, segments[1].end, segments[1].begin },
                ContainerSegment { segments[0].weight, segments[0].end, segments[0].begin } };
        }
        t = std::clamp<qreal>(t, 0, 1);
        qreal start = 0;
        for (const ContainerSegment &s : order) {
            const qreal stop = start + s.weight;
            // The tolerance absorbs rounding in the summed weights, so a t on a boundary still
            // counts to the segment ending there; the clamp below removes the tiny excess.
            if (t <= stop + 1e-9) {
                // A segment of zero weight yields its end value instead of dividing by zero.
                const qreal local = s.weight > 0 ? (t - start) / s.weight : 1;
                return s.begin + (s.end - s.begin) * std::clamp<qreal>(local, 0, 1);
            }
            start = stop;
        }
        return order.back().end;
    }

    constexpr std::array<ContainerSegment, 3> containerFadeIn { ContainerSegment { 0.2, 0, 0 },
        ContainerSegment { 0.2, 0, 1 }, ContainerSegment { 0.6, 1, 1 } };
}

qreal ContainerTransformMotion::pageOpacity(qreal t, bool flipped)
{
    return containerSequence(containerFadeIn, t, flipped);
}

qreal ContainerTransformMotion::closedOpacity(qreal, bool)
{
    return 1.0;
}

qreal ContainerTransformMotion::colorMix(qreal t, bool flipped)
{
    return containerSequence(containerFadeIn, t, flipped);
}

QRectF ContainerTransformMotion::rect(const QRectF &begin, const QRectF &end, qreal t, bool reverse)
{
    static const QEasingCurve curve = material::Easing::fastOutSlowIn();
    // Going back, t falls from 1 to 0. With 1 - t as the elapsed share, this covers the way back
    // with the same timing as the way out; the plain curve would be played backwards.
    const qreal v = reverse ? 1.0 - curve.valueForProgress(1.0 - t) : curve.valueForProgress(t);
    const auto lerp = [v](qreal a, qreal b) { return a + (b - a) * v; };
    return { lerp(begin.x(), end.x()), lerp(begin.y(), end.y()), lerp(begin.width(), end.width()),
        lerp(begin.height(), end.height()) };
}

OpenContainer::OpenContainer(material::PageStack *stack, QWidget *closed, QWidget *page)
    : QWidget(stack)
    , m_stack(stack)
    , m_closed(closed)
    , m_page(page)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(u"openContainer"_s);
    // Lets the mouse reach the page below while the overlay is shown on top of it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_t = value.toReal();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (m_reverse) {
            if (m_closed)
                m_closed->setVisible(true);
            deleteLater();
        } else {
            // Only hidden, because this object is still the event filter that has to notice the
            // page leaving.
            hide();
            m_pageShot = {};
        }
    });
    if (m_page)
        m_page->installEventFilter(this);
}

QRectF OpenContainer::currentRect() const
{
    // An interrupted opening keeps the forward curve on its way back. Switching to the mirrored
    // one would make the rectangle jump: at m_t = 0.5 a curve value v would suddenly become 1 - v.
    return ContainerTransformMotion::rect(m_begin, m_end, m_t, m_reverse && !m_flipped);
}

void OpenContainer::measure()
{
    if (!m_stack)
        return;
    m_end = QRectF(QPointF(0, 0), QSizeF(m_stack->size()));
    // A row that left the list keeps its last known rectangle.
    if (m_closed && m_closed->isVisibleTo(m_stack->window()))
        m_begin = QRectF(m_closed->mapTo(m_stack, QPoint(0, 0)), QSizeF(m_closed->size()));
}

void OpenContainer::run(qreal target)
{
    m_animation->stop();
    const int ms = material::Motion::scaled(std::chrono::milliseconds(ContainerTransformMotion::durationMs));
    const qreal distance = std::abs(target - m_t);
    setGeometry(m_stack ? m_stack->rect() : rect());
    show();
    raise();
    // Without animation the end state is set directly, and finished is emitted by hand so that the
    // handler in the constructor still hides or deletes the overlay.
    if (ms <= 0 || distance <= 0) {
        m_t = target;
        update();
        Q_EMIT m_animation->finished();
        return;
    }
    m_animation->setStartValue(m_t);
    m_animation->setEndValue(target);
    // The time shrinks with the distance left: turning back at m_t = 0.4 takes 120 of 300 ms.
    m_animation->setDuration(std::max(1, static_cast<int>(ms * distance)));
    m_animation->start();
}

bool OpenContainer::eventFilter(QObject *watched, QEvent *event)
{
    // The page leaving the stack (any pop): shrink back into the element.
    // (Hidden by the stack itself, not by the window going away.)
    if (watched == m_page && event->type() == QEvent::Hide && !m_reverse && m_stack && !m_page->isVisibleTo(m_stack)) {
        m_pageShot = m_page->grab();
        // Read before run(), which stops the animation. Both flags must also be set by then, since
        // run() may finish at once and the finished handler branches on m_reverse.
        const bool interrupted = m_animation->state() == QAbstractAnimation::Running;
        m_flipped = interrupted;
        m_reverse = true;
        // Measured again because the element may have moved or the stack been resized since the
        // opening.
        measure();
        if (m_closed)
            m_closedShot = m_closed->grab();
        run(0.0);
    }
    return QWidget::eventFilter(watched, event);
}

void OpenContainer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = currentRect();
    const bool flipped = m_reverse && m_flipped;
    p.save();
    p.setClipRect(r);
    // Closed and open colours are both the surface.
    p.fillRect(r, QColor::fromRgb(material::Theme::instance().scheme().surface));
    if (!m_closedShot.isNull() && m_begin.width() > 0) {
        // The element's snapshot is scaled by width alone: a 300 px wide element in a 600 px wide
        // rectangle is drawn at double size, and the clip cuts what is too tall.
        const qreal scale = r.width() / m_begin.width();
        p.setOpacity(ContainerTransformMotion::closedOpacity(m_t, flipped));
        p.drawPixmap(QRectF(r.topLeft(), QSizeF(m_closedShot.size()) / m_closedShot.devicePixelRatio() * scale),
            m_closedShot, QRectF(m_closedShot.rect()));
    }
    if (!m_pageShot.isNull()) {
        p.setOpacity(ContainerTransformMotion::pageOpacity(m_t, flipped));
        // The page is drawn on top at its full size, so the growing rectangle uncovers it rather
        // than stretching it.
        p.drawPixmap(r.topLeft(), m_pageShot);
    }
    p.restore();
}

QCoro::Task<QVariant> OpenContainer::open(QWidget *closed, QWidget *page)
{
    material::PageStack *stack = material::PageStack::of(closed);
    if (!stack || !page) {
        delete page;
        co_return QVariant();
    }
    auto *motion = new OpenContainer(stack, closed, page);
    // The element is measured and grabbed before the push, while its own page is still the current
    // one.
    motion->measure();
    motion->m_closedShot = closed->grab();
    auto pushing = stack->push(page, material::PageTransition::none);
    // Sized before the grab so that the snapshot fills the stack.
    page->resize(stack->size());
    motion->m_pageShot = page->grab();
    motion->run(1.0);
    QPointer<OpenContainer> guard(motion);
    QVariant result = co_await std::move(pushing);
    co_return result;
}
