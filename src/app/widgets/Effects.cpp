/*
 * Wraps child widgets to add an animation, a look, an input block or a placement, and also
 * supplies a turning expand arrow and a scroll bar style. The press scale, the arrow and the
 * dismissal go through runEffect: valueChanged stores the current value and the geometry or
 * painting is derived from it. Scrolling to the end sets up its own animation, because it moves
 * over scroll positions and not over a range of about 0 to 1. With animations off, both ways jump
 * to the end value and still run their completion step.
 */
#include "widgets/Effects.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "motion/Easing.h"
#include "motion/Motion.h"
#include "theme/Icons.h"
#include "theme/Theme.h"
#include "widgets/FillWith.h"
#include "widgets/Scopes.h"
#include "widgets/UserScrollWatcher.h"

using namespace std::chrono_literals;

namespace
{
    /// Runs from the current value to `to`; with animations off, at once.
    void runEffect(QVariantAnimation *animation, std::chrono::milliseconds duration, qreal from, qreal to)
    {
        animation->stop();
        const int ms = material::Motion::scaled(duration);
        animation->setStartValue(from);
        animation->setEndValue(to);
        // The time shrinks with the distance left: with ms at 200, an arrow turned back from 0.4
        // to 0 takes 80 ms. The lower bound of 1 keeps a duration to jump to in the branch below.
        animation->setDuration(std::max(1, static_cast<int>(ms * std::abs(to - from) + 0.5)));
        if (ms <= 0 || from == to) {
            // The animation was never started, so moving its time to the end does not emit
            // finished; it is emitted by hand. The handlers therefore run before this function
            // returns.
            animation->setCurrentTime(animation->duration());
            Q_EMIT animation->finished();
            return;
        }
        animation->start();
    }

    /// The curve applied inside [begin, end] of the controller's value.
    qreal effectInterval(qreal value, qreal begin, qreal end, const QEasingCurve &curve)
    {
        // Clamping holds the result at the curve's start before begin and at its end after end.
        // With begin 0.3 and end 1, a value of 0.65 gives 0.35 / 0.7 = 0.5.
        const qreal local = std::clamp((value - begin) / (end - begin), 0.0, 1.0);
        return curve.valueForProgress(local);
    }

    // Renders its widget to an image and recolours it pixel by pixel with disabledMaskColor, so
    // the widget itself needs no disabled style.
    class DisabledMaskEffect final : public QGraphicsEffect
    {
    public:
        using QGraphicsEffect::QGraphicsEffect;

    protected:
        void draw(QPainter *painter) override
        {
            QPoint offset;
            const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
            // Needs 32-bit pixels for the QRgb access below, and colours not premultiplied by
            // alpha, since the grey formula adds a constant to the plain channel values.
            QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < image.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = disabledMaskColor(line[x]);
            }
            painter->save();
            // The pixmap and its offset are already in device coordinates; with the painter's
            // transform left on, they would be moved a second time.
            painter->setWorldTransform(QTransform());
            painter->drawImage(offset, image);
            painter->restore();
        }
    };
}

EffectGestureDetector::EffectGestureDetector(QWidget *child, std::function<void()> onLongPress, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_onLongPress(std::move(onLongPress))
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("effectGestureDetector"));
    fillWith(this, child);
    // The filter watches the child's presses without consuming them, so the child goes on handling
    // its own clicks.
    child->installEventFilter(this);
    m_pressTimer.setSingleShot(true);
    m_pressTimer.setInterval(500);
    // Fires when the left button has been down for 500 ms with no release or leave in between, as
    // both stop the timer.
    connect(&m_pressTimer, &QTimer::timeout, this, [this] {
        m_longPressing = true;
        setTargetScale(0.95);
        if (m_onLongPress)
            m_onLongPress();
    });
    m_animation->setEasingCurve(material::Easing::easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_scale = value.toReal();
        update();
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Copying the target makes the comparison with 1.0 exact. Back at full size the snapshot
        // is dropped and the live child takes over again.
        m_scale = m_target;
        if (m_scale == 1.0) {
            m_snapshot = {};
            m_child->show();
        }
        update();
    });
}

// Scales a picture of the child, not the child: leaving 1.0 grabs a snapshot and hides the widget,
// and paintEvent draws the snapshot at m_scale. A further change while the snapshot exists reuses
// it, and the animation continues from the current scale.
void EffectGestureDetector::setTargetScale(qreal scale)
{
    if (m_target == scale)
        return;
    m_target = scale;
    if (scale != 1.0 && m_snapshot.isNull()) {
        m_snapshot = m_child->grab();
        m_child->hide();
    }
    runEffect(m_animation, 200ms, m_scale, scale);
}

bool EffectGestureDetector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_child) {
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            m_pressTimer.start();
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave) {
            m_pressTimer.stop();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EffectGestureDetector::paintEvent(QPaintEvent *)
{
    // Without a snapshot the child is visible and paints itself.
    if (m_snapshot.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF target(m_child->geometry());
    // Moving the origin to the centre and back makes the picture shrink towards its middle instead
    // of the top left corner.
    painter.translate(target.center());
    painter.scale(m_scale, m_scale);
    painter.translate(-target.center());
    painter.drawPixmap(target, m_snapshot, QRectF(m_snapshot.rect()));
}

CommonExpandIcon::CommonExpandIcon(bool expand, QWidget *parent)
    : QWidget(parent)
    , m_controller(new QVariantAnimation(this))
    , m_expand(expand)
{
    setObjectName(QStringLiteral("commonExpandIcon"));
    setFixedSize(24, 24);
    // Shown expanded from the start: already half-turned, no animation.
    m_value = expand ? 1.0 : 0.0;
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_value = value.toReal();
        update();
    });
    // The colour is read from the theme during painting, so a repaint is enough to pick up a new
    // scheme.
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
}

void CommonExpandIcon::setExpand(bool expand)
{
    if (expand == m_expand)
        return;
    m_expand = expand;
    // Starting from m_value lets a change in mid-turn reverse from the angle on screen without a
    // jump.
    runEffect(m_controller, 200ms, m_value, expand ? 1.0 : 0.0);
}

qreal CommonExpandIcon::turns() const
{
    // m_value runs linearly and the curve is applied here. Fully expanded is half a turn, which
    // paintEvent makes 180 degrees.
    return 0.5 * material::Easing::fastOutSlowIn().valueForProgress(m_value);
}

bool CommonExpandIcon::isAnimating() const
{
    return m_controller->state() == QAbstractAnimation::Running;
}

void CommonExpandIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.rotate(turns() * 360.0);
    painter.translate(-centre);
    material::Icons::paint(painter, QRectF(rect()), material::Icon::expandMore,
        QColor::fromRgb(material::Theme::instance().scheme().onSurfaceVariant));
}

ProxyDecoratorProvider::ProxyDecoratorProvider(QWidget *child, QWidget *parent)
    : QWidget(parent)
{
    fillWith(this, child);
}

ProxyDecoratorProvider *ProxyDecoratorProvider::of(const QWidget *widget)
{
    return nearestAncestor<ProxyDecoratorProvider>(widget);
}

qreal commonProxyDecoratorScale(qreal animationValue)
{
    // Grows from 1 to 1.02, so a 100 px item ends 102 px wide; input outside 0 to 1 is clamped.
    return 1.0 + 0.02 * material::Easing::easeInOut().valueForProgress(std::clamp(animationValue, 0.0, 1.0));
}

ExternalDismissible::ExternalDismissible(
    QWidget *child, ExternalDismissibleEffect effect, bool dismiss, std::function<void()> onDismissed, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_effect(effect)
    , m_onDismissed(std::move(onDismissed))
    , m_controller(new QVariantAnimation(this))
    , m_dismiss(dismiss)
{
    setObjectName(QStringLiteral("externalDismissible"));
    // The child gets no layout, because apply() sets its geometry by hand and keeps it at full
    // height while this box shrinks.
    child->setParent(this);
    // The resize effect is the one that fades; for the others apply() finds no opacity effect and
    // skips that step.
    if (effect == ExternalDismissibleEffect::resize)
        child->setGraphicsEffect(new QGraphicsOpacityEffect(child));
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_value = value.toReal();
        apply();
    });
    connect(m_controller, &QVariantAnimation::finished, this, [this] {
        m_value = 1;
        apply();
        // Still shown (the controller dies with the row), so tell the caller.
        if (m_onDismissed)
            m_onDismissed();
        // Cleared after the callback, so a startDismiss call made from inside it returns early and
        // does not start a second run.
        m_dismissing = false;
    });
    apply();
    // Waits for the event loop, because with animations off startDismiss would call onDismissed
    // while the constructor is still running.
    if (dismiss)
        QTimer::singleShot(0, this, &ExternalDismissible::startDismiss);
}

void ExternalDismissible::setDismiss(bool dismiss)
{
    // Reacts to the change from false to true. Repeating true does nothing, and going back to
    // false does not stop a dismissal under way.
    const bool rising = dismiss && !m_dismiss;
    m_dismiss = dismiss;
    if (rising)
        startDismiss();
}

void ExternalDismissible::startDismiss()
{
    if (m_dismissing)
        return;
    m_dismissing = true;
    runEffect(m_controller, 400ms, m_value, 1.0);
}

// Share of the child's height still shown. It stays at 1 until the value reaches 0.3 (normal) or
// 0.2 (other effects), so in the normal effect the slide is visible before the row begins to
// collapse.
qreal ExternalDismissible::sizeFactor() const
{
    const qreal begin = m_effect == ExternalDismissibleEffect::normal ? 0.3 : 0.2;
    return 1.0 - effectInterval(m_value, begin, 1.0, material::Easing::fastOutSlowIn());
}

// Offset as a share of the width: at 1 the child starts at the right edge and is wholly out of the
// box.
qreal ExternalDismissible::slide() const
{
    if (m_effect != ExternalDismissibleEffect::normal)
        return 0;
    return effectInterval(m_value, 0, 1.0, material::Easing::fastOutSlowIn());
}

qreal ExternalDismissible::opacity() const
{
    if (m_effect != ExternalDismissibleEffect::resize)
        return 1;
    // Fading ends at 0.6, before the collapse does: 240 ms into a 400 ms run.
    return 1.0 - effectInterval(m_value, 0, 0.6, material::Easing::fastOutSlowIn());
}

QSize ExternalDismissible::sizeHint() const
{
    const QSize child = m_child->sizeHint();
    return { child.width(), static_cast<int>(std::lround(child.height() * sizeFactor())) };
}

QSize ExternalDismissible::minimumSizeHint() const
{
    // No minimum width, so a layout may make the row narrower than the child's hint.
    return { 0, sizeHint().height() };
}

void ExternalDismissible::apply()
{
    if (auto *fade = qobject_cast<QGraphicsOpacityEffect *>(m_child->graphicsEffect()))
        fade->setOpacity(opacity());
    const int h = m_child->sizeHint().height();
    // Collapsing around a line halfway between the centre and the bottom edge.
    const int shown = static_cast<int>(std::lround(h * sizeFactor()));
    // Three quarters of the hidden height is cut at the top: with h 80 and shown 40, top is -30
    // and the remaining 10 px are cut at the bottom.
    const int top = -static_cast<int>(std::lround((h - shown) * 0.75));
    m_child->setGeometry(static_cast<int>(std::lround(slide() * width())), top, width(), h);
    // The height change can lead back here through resizeEvent. The repeat computes the same
    // height, so no further resize follows.
    setFixedHeight(shown);
    updateGeometry();
}

void ExternalDismissible::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply();
}

ScrollToEndBox::ScrollToEndBox(
    QWidget *child, QAbstractScrollArea *area, std::function<void()> onManualScroll, QWidget *parent)
    : QWidget(parent)
    , m_area(area)
    , m_onManualScroll(std::move(onManualScroll))
    , m_watcher(nullptr)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("scrollToEndBox"));
    fillWith(this, child);
    m_watcher = new UserScrollWatcher(this);
    connect(m_watcher, &UserScrollWatcher::userScrolled, this, [this] {
        // The jump that follows switching on is not reported as a manual scroll.
        if (!m_fastToEnd && m_onManualScroll)
            m_onManualScroll();
    });
    m_animation->setEasingCurve(material::Easing::easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_area)
            m_area->verticalScrollBar()->setValue(value.toInt());
    });
}

bool ScrollToEndBox::isScrolling() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

// Switching on scrolls to the end whether or not items changed; while it stays on, a change of
// items is needed. Switching off just records the state and leaves a running scroll alone.
void ScrollToEndBox::handleUpdate(bool itemsChanged, bool enabled)
{
    const bool wasEnabled = m_enabled;
    m_enabled = enabled;
    if (enabled && !wasEnabled) {
        m_fastToEnd = true;
        tryToEnd([this] { m_fastToEnd = false; });
        return;
    }
    if (enabled && itemsChanged)
        tryToEnd({});
}

// Scrolls to the end on the next pass of the event loop, then calls done, if there is one, and
// emits reachedEnd. Both also happen when there is no area or the bar is already at its maximum.
void ScrollToEndBox::tryToEnd(std::function<void()> done)
{
    // After the frame, when the new entries have their size.
    QTimer::singleShot(0, this, [this, done = std::move(done)] {
        const auto complete = [this, done] {
            if (done)
                done();
            Q_EMIT reachedEnd();
        };
        QScrollBar *bar = m_area ? m_area->verticalScrollBar() : nullptr;
        if (!bar || bar->value() == bar->maximum()) {
            complete();
            return;
        }
        m_animation->stop();
        // Removes the completion of an interrupted run, which would otherwise fire at the end of
        // this one too. Just finished is cut; the valueChanged connection that moves the bar has
        // to stay.
        disconnect(m_animation, &QVariantAnimation::finished, this, nullptr);
        const int ms = material::Motion::scaled(200ms);
        if (ms <= 0) {
            bar->setValue(bar->maximum());
            complete();
            return;
        }
        m_animation->setStartValue(bar->value());
        // The target is the maximum at this moment; entries added during the run need another
        // handleUpdate call to be reached.
        m_animation->setEndValue(bar->maximum());
        m_animation->setDuration(ms);
        // A run connects its own completion, so the connection must vanish once it has fired or
        // later runs would repeat it.
        connect(m_animation, &QVariantAnimation::finished, this, complete, Qt::SingleShotConnection);
        m_animation->start();
    });
}

void applyCommonScrollBar(QAbstractScrollArea *area, std::optional<bool> thumbVisibility)
{
    // The colour is written into the style sheet as text, so a theme change shows after this
    // function is called again.
    const QColor thumb = QColor::fromRgb(material::Theme::instance().scheme().onSurfaceVariant);
    const QString sheet
        = QStringLiteral("QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
                         "QScrollBar:horizontal { height: 6px; background: transparent; margin: 0; }"
                         "QScrollBar::handle { background: %1; border-radius: 3px; min-height: 24px; min-width: 24px; }"
                         "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                         "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
              .arg(thumb.name(QColor::HexArgb));
    area->verticalScrollBar()->setStyleSheet(sheet);
    area->horizontalScrollBar()->setStyleSheet(sheet);
    // An empty option keeps the area's policy. False means shown as needed, not hidden, and the
    // horizontal policy is untouched in either case.
    if (thumbVisibility) {
        const auto policy = *thumbVisibility ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
        area->setVerticalScrollBarPolicy(policy);
    }
}

QRgb disabledMaskColor(QRgb color)
{
    // Weighs the channels by perceived brightness and lifts the result by 30: black becomes 30,
    // pure red 54.2 + 30, so 84, and white is capped at 255. Alpha is kept, so transparent edges
    // stay transparent.
    const double grey = 0.2126 * qRed(color) + 0.7152 * qGreen(color) + 0.0722 * qBlue(color) + 30;
    const int value = std::clamp(static_cast<int>(std::lround(grey)), 0, 255);
    return qRgba(value, value, value, qAlpha(color));
}

DisabledMask::DisabledMask(QWidget *child, bool disabled, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
{
    setObjectName(QStringLiteral("disabledMask"));
    fillWith(this, child);
    setDisabledMask(disabled);
}

// Changes the look alone: a graphics effect does not hold back input, which is what ActivateBox is
// for.
void DisabledMask::setDisabledMask(bool disabled)
{
    // Also checks that an effect is really present, so a flag and effect that disagree are brought
    // back in line.
    if (disabled == m_disabled && (disabled == (graphicsEffect() != nullptr)))
        return;
    m_disabled = disabled;
    // An effect on the box: the child itself stays the same widget with its state.
    setGraphicsEffect(disabled ? new DisabledMaskEffect(this) : nullptr);
}

ActivateBox::ActivateBox(QWidget *child, bool active, QWidget *parent)
    : QWidget(parent)
    , m_shield(new QWidget(this))
    , m_active(active)
{
    setObjectName(QStringLiteral("activateBox"));
    fillWith(this, child);
    m_shield->setObjectName(QStringLiteral("activateBoxShield"));
    // The shield is an empty widget above the child. Mouse events land on it and pass on to this
    // box, not to the child beneath; keyboard focus is not blocked.
    m_shield->setVisible(!active);
    m_shield->raise();
}

void ActivateBox::setActive(bool active)
{
    m_active = active;
    m_shield->setVisible(!active);
    m_shield->raise();
}

void ActivateBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The shield is sized by hand to cover the whole box, and raised so that it stays above the
    // child.
    m_shield->setGeometry(rect());
    m_shield->raise();
}

FloatLayout::FloatLayout(QWidget *child, QWidget *floatingWidget, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_floating(floatingWidget)
{
    setObjectName(QStringLiteral("floatLayout"));
    fillWith(this, child);
    floatingWidget->setParent(this);
    floatingWidget->installEventFilter(this);
    // Needed because setParent hides a widget.
    floatingWidget->show();
    place();
}

void FloatLayout::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

bool FloatLayout::eventFilter(QObject *watched, QEvent *event)
{
    // A layout request means the floating widget's size hint may have changed, so it is placed
    // again without waiting for a resize.
    if (watched == m_floating && event->type() == QEvent::LayoutRequest)
        place();
    return QWidget::eventFilter(watched, event);
}

void FloatLayout::place()
{
    // Capped at the box so the floating widget never sticks out. In a 300 x 200 box a 56 x 56 hint
    // lands at 244, 144, the bottom right corner.
    const QSize size = m_floating->sizeHint().boundedTo(this->size());
    m_floating->setGeometry(width() - size.width(), height() - size.height(), size.width(), size.height());
    m_floating->raise();
}

FloatWrapper::FloatWrapper(QWidget *child, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("floatWrapper"));
    // The margin becomes part of the size hint, so inside a FloatLayout the child sits 16 px away
    // from the right and bottom edges.
    fillWith(this, child)->setContentsMargins(16, 16, 16, 16);
}
