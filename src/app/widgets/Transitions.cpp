/*
 * Animates changes of widget content in three ways: replacing a child, bringing a child in once,
 * and sliding between two children. The first two hide the live child, draw grabbed pictures while
 * a QVariantAnimation runs, and show the child again from the finished signal. The cross slide
 * moves and fades its live children instead, and runs a second animation for its own height.
 * Progress is started through runScaled(), which also emits finished when animations are off, so
 * the finished handlers run on both paths.
 */
#include "widgets/Transitions.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>

#include "motion/Easing.h"
#include "motion/Motion.h"

using namespace std::chrono_literals;

namespace
{
    /// Starts `animation` from `from` to `to` over the scaled duration; with
    /// animations off it jumps to the end at once.
    void runScaled(QVariantAnimation *animation, std::chrono::milliseconds duration, qreal from, qreal to)
    {
        animation->stop();
        const int ms = material::Motion::scaled(duration);
        const qreal span = std::abs(to - from);
        animation->setStartValue(from);
        animation->setEndValue(to);
        // The time shrinks with the distance left: if scaled() returns 250, going from 0.4 back to
        // 0 takes 250 × 0.4 + 0.5, cut to 100 ms.
        animation->setDuration(std::max(1, static_cast<int>(ms * std::max<qreal>(span, 0.0) + 0.5)));
        if (ms <= 0 || span <= 0) {
            // Moving a stopped animation to its end time does not emit finished, hence the signal
            // by hand below. The handlers therefore run before this function returns.
            animation->setCurrentTime(animation->duration());
            Q_EMIT animation->finished();
            return;
        }
        animation->start();
    }

    void paintSnapshot(QPainter &painter, const QPixmap &pixmap, const QRectF &target, const SwitchFrame &frame)
    {
        if (pixmap.isNull() || frame.opacity <= 0 || frame.scale <= 0)
            return;
        painter.save();
        painter.setOpacity(frame.opacity);
        // Moving the origin to the centre and back makes the picture turn and grow about its
        // middle.
        const QPointF centre = target.center();
        painter.translate(centre);
        painter.rotate(frame.turns * 360.0);
        painter.scale(frame.scale, frame.scale);
        painter.translate(-centre);
        painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
        painter.restore();
    }
}

// For both children `t` means 0 hidden and 1 shown. paintEvent() passes the controller value for
// the incoming child and one minus it for the outgoing one, so an outgoing `t` falls during a
// change.
SwitchFrame switchFrame(SwitchStyle style, qreal t, bool incoming)
{
    t = std::clamp<qreal>(t, 0, 1);
    switch (style) {
    case SwitchStyle::fade: {
        const qreal v = (incoming ? material::Easing::easeOut() : material::Easing::easeIn()).valueForProgress(t);
        return { v, 1, 0 };
    }
    case SwitchStyle::fadeRotationScale: {
        const qreal v
            = (incoming ? material::Easing::easeOutBack() : material::Easing::easeInBack()).valueForProgress(t);
        // For v = 0.5 this gives opacity 0.8, scale 0.5 and 0.9 of a turn, which is 324°.
        return { 0.6 + 0.4 * v, v, 0.8 + 0.2 * v };
    }
    case SwitchStyle::fadeThrough: {
        // The old child is gone in the first 35 %; the new one fades and grows after.
        constexpr qreal split = 0.35;
        if (incoming) {
            // At t = 0.675 this is (0.675 - 0.35) / 0.65 = 0.5, halfway through the new child's
            // part.
            const qreal local = t <= split ? 0.0 : (t - split) / (1 - split);
            const qreal v = material::Easing::decelerate().valueForProgress(local);
            return { v, 0.92 + 0.08 * v, 0 };
        }
        // The outgoing `t` runs down from 1, so its visible part is the top 35 %: at controller
        // value 0.175, t is 0.825 and local is 0.175 / 0.35 = 0.5.
        const qreal local = t >= 1 - split ? (t - (1 - split)) / split : 0.0;
        return { material::Easing::easeIn().valueForProgress(local), 1, 0 };
    }
    }
    return {};
}

SwitcherBox::SwitcherBox(SwitchStyle style, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent)
    , m_style(style)
    , m_alignment(alignment)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("switcherBox"));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_t = value.toReal();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, &SwitcherBox::finish);
}

SwitcherBox::~SwitcherBox() = default;

bool SwitcherBox::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

QRect SwitcherBox::childRect(const QSize &size) const
{
    const QSize bounded = size.boundedTo(this->size());
    return QStyle::alignedRect(layoutDirection(), m_alignment, bounded, rect());
}

QSize SwitcherBox::sizeHint() const
{
    QSize hint = m_child ? m_child->sizeHint() : QSize(0, 0);
    // While a change runs the hint covers both children, so that a larger old picture is not
    // squeezed into the new child's size. finish() calls updateGeometry() because this part then
    // drops out.
    if (isAnimating())
        hint = hint.expandedTo(m_outgoingSize);
    return hint;
}

void SwitcherBox::setChild(QWidget *child, const QString &key)
{
    QPointer<QWidget> old = m_child;
    // A new widget under the same key, or a change while the box is not visible, is swapped in
    // without animation.
    const bool animate = old && key != m_key && isVisible();
    if (animate) {
        // The picture must be taken now, since the old child is hidden and may be handed to
        // deleteLater() below.
        m_outgoing = old->grab();
        m_outgoingSize = old->size();
    }
    m_key = key;
    m_child = child;
    if (old && old != child)
        old->deleteLater();
    if (old)
        old->hide();
    if (child) {
        // setParent() hides a widget that gets a new parent, so both paths below call show().
        child->setParent(this);
        child->setGeometry(childRect(child->sizeHint()));
    }
    updateGeometry();
    if (!animate || !child) {
        if (child)
            child->show();
        m_outgoing = {};
        return;
    }
    // The new child is shown just long enough to be grabbed, then hidden, because a live child
    // would paint over the pictures drawn by the box. finish() brings it back, within this call
    // when animations are off.
    child->show();
    m_incoming = child->grab();
    child->hide();
    runScaled(m_animation, 300ms, 0, 1);
}

void SwitcherBox::finish()
{
    m_t = 1;
    m_outgoing = {};
    m_incoming = {};
    if (m_child)
        m_child->show();
    updateGeometry();
    update();
}

void SwitcherBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A plain widget without a layout hints -1 × -1, which is raised to zero here.
    if (m_child)
        m_child->setGeometry(childRect(m_child->sizeHint().expandedTo(QSize(0, 0))));
}

void SwitcherBox::paintEvent(QPaintEvent *)
{
    if (!isAnimating())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    paintSnapshot(painter, m_outgoing, QRectF(childRect(m_outgoingSize)), switchFrame(m_style, 1 - m_t, false));
    if (m_child)
        paintSnapshot(painter, m_incoming, QRectF(childRect(m_child->sizeHint())), switchFrame(m_style, m_t, true));
}

qreal FadeScaleEnterTransition::opacity(qreal progress)
{
    // Progress 0.15 gives 0.5, and from 0.3 on the child is fully opaque.
    return std::clamp<qreal>(progress / 0.3, 0, 1);
}

qreal FadeScaleEnterTransition::scale(qreal progress)
{
    return 0.7 + 0.3 * material::Easing::decelerate().valueForProgress(std::clamp<qreal>(progress, 0, 1));
}

FadeScaleEnterBox::FadeScaleEnterBox(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("fadeScaleEnterBox"));
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child, 0, 0);
    // The curve sits on the animation, so m_progress is already eased before opacity() and scale()
    // shape it further.
    m_animation->setEasingCurve(material::Easing::easeInOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_progress = 1;
        m_snapshot = {};
        m_child->show();
        update();
    });
}

bool FadeScaleEnterBox::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void FadeScaleEnterBox::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // Once, when first shown: draw a picture of the child until it is in.
    m_child->show();
    m_snapshot = m_child->grab();
    m_child->hide();
    runScaled(m_animation, 300ms, 0, 1);
}

void FadeScaleEnterBox::paintEvent(QPaintEvent *)
{
    // The snapshot lasts from the first show until the finished handler drops it; after that the
    // child paints itself.
    if (m_snapshot.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    paintSnapshot(painter, m_snapshot, QRectF(m_child->geometry()),
        { FadeScaleEnterTransition::opacity(m_progress), FadeScaleEnterTransition::scale(m_progress), 0 });
}

AnimatedCrossSlide::AnimatedCrossSlide(
    QWidget *firstChild, QWidget *secondChild, CrossSlideState state, QWidget *parent)
    : QWidget(parent)
    , m_first(firstChild)
    , m_second(secondChild)
    , m_state(state)
    , m_controller(new QVariantAnimation(this))
    , m_height(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("animatedCrossSlide"));
    for (QWidget *child : { m_first, m_second }) {
        child->setParent(this);
        // applyValue() casts each child's effect to this type without a check, so the children
        // must keep this effect while they are in here.
        child->setGraphicsEffect(new QGraphicsOpacityEffect(child));
        child->show();
    }
    if (state == CrossSlideState::showSecond)
        m_value = 1.0;
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_value = value.toReal();
        applyValue();
    });
    connect(m_controller, &QVariantAnimation::finished, this, [this] {
        // The controller has stopped by now, so secondOnTop() decides by m_value, which has to be
        // the exact end value for that.
        m_value = m_controller->endValue().toReal();
        applyValue();
        animateHeight();
    });
    connect(m_height, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_currentHeight = value.toInt();
        setFixedHeight(m_currentHeight);
    });
    // At first show there is no slide and no size animation.
    m_currentHeight = topHeight();
    setFixedHeight(m_currentHeight);
    applyValue();
}

bool AnimatedCrossSlide::isAnimating() const
{
    return m_controller->state() == QAbstractAnimation::Running;
}

bool AnimatedCrossSlide::secondOnTop() const
{
    // While a slide runs, the child it leads to is on top from the start; at rest the value
    // decides.
    return isAnimating() ? m_forward : m_value >= 1.0;
}

qreal AnimatedCrossSlide::firstOpacity() const
{
    return 1.0 - m_value;
}

qreal AnimatedCrossSlide::secondOpacity() const
{
    return material::Easing::easeOut().valueForProgress(m_value);
}

qreal AnimatedCrossSlide::firstShift() const
{
    // This equals -m_value: at 0.25 in a box 200 wide, the first child has opacity 0.75 and sits
    // at x = -50.
    return -(1.0 - firstOpacity());
}

qreal AnimatedCrossSlide::secondShift() const
{
    return 1.0 - secondOpacity();
}

int AnimatedCrossSlide::topHeight() const
{
    const QWidget *top = secondOnTop() ? m_second : m_first;
    const int w = width() > 0 ? width() : top->sizeHint().width();
    return top->hasHeightForWidth() ? top->heightForWidth(w) : top->sizeHint().height();
}

QSize AnimatedCrossSlide::sizeHint() const
{
    const QWidget *top = secondOnTop() ? m_second : m_first;
    return { top->sizeHint().width(), m_currentHeight };
}

void AnimatedCrossSlide::setCrossSlideState(CrossSlideState state)
{
    if (state == m_state)
        return;
    m_state = state;
    // Set before the controller starts, because applyValue() reads the direction through
    // secondOnTop() while it runs.
    m_forward = state == CrossSlideState::showSecond;
    // From wherever the controller is now.
    runScaled(m_controller, 250ms, m_value, m_forward ? 1.0 : 0.0);
    applyValue();
    animateHeight();
}

void AnimatedCrossSlide::animateHeight()
{
    const int target = topHeight();
    // A running height animation is aimed anew even if the target equals the current height, since
    // it may only be passing through that height.
    if (target == m_currentHeight && m_height->state() != QAbstractAnimation::Running)
        return;
    m_height->stop();
    const int ms = material::Motion::scaled(250ms);
    if (ms <= 0) {
        m_currentHeight = target;
        setFixedHeight(target);
        return;
    }
    m_height->setStartValue(m_currentHeight);
    m_height->setEndValue(target);
    m_height->setDuration(ms);
    m_height->start();
}

void AnimatedCrossSlide::applyValue()
{
    const int w = width();
    QWidget *top = secondOnTop() ? m_second : m_first;
    QWidget *bottom = top == m_first ? m_second : m_first;
    const auto place = [w](QWidget *child, qreal shift, qreal opacity) {
        const int h = child->hasHeightForWidth() ? child->heightForWidth(w) : child->sizeHint().height();
        child->setGeometry(static_cast<int>(std::lround(shift * w)), 0, w, h);
        static_cast<QGraphicsOpacityEffect *>(child->graphicsEffect())->setOpacity(opacity);
        child->setVisible(opacity > 0);
    };
    place(m_first, firstShift(), firstOpacity());
    place(m_second, secondShift(), secondOpacity());
    // Only the child on top takes pointer input and focus.
    top->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    bottom->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The leaving child stays visible during the slide and would keep receiving keys without this.
    if (QWidget *focused = QApplication::focusWidget(); focused && (focused == bottom || bottom->isAncestorOf(focused)))
        focused->clearFocus();
    top->raise();
}

void AnimatedCrossSlide::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyValue();
    // Each step of the height animation resizes the box too; reacting to those steps would stop
    // and restart that animation every time.
    if (event->oldSize().width() != event->size().width())
        animateHeight();
}
