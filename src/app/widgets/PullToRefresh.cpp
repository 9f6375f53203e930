/*
 * Adds pull-to-refresh to a scroll area by filtering the events of the area, its viewport and the
 * widgets inside. A downward left drag from the top, or wheel pushes at the top, add up to a
 * pulled distance that moves a badge and fills its ring. A drag that reaches the threshold starts
 * the refresh on release, a wheel as soon as it gets there. While the refresh runs, new presses
 * and wheel pushes start no pull. finish() hides the badge and ends that state.
 */
#include "widgets/PullToRefresh.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "controls/ProgressIndicator.h"
#include "theme/Theme.h"

using namespace Qt::StringLiterals;

namespace
{
    constexpr int pullDisc = 40;
    /// Where the ring rests while the refresh runs.
    constexpr int pullRestTop = 16;
}

/// The round badge with the ring: it follows the pull down from above the
/// list, and spins while the refresh runs.
class PullToRefresh::Indicator final : public QWidget
{
public:
    explicit Indicator(QWidget *parent)
        : QWidget(parent)
        , m_ring(new material::CircularProgressIndicator(this))
    {
        setObjectName(u"pullToRefreshIndicator"_s);
        setFixedSize(pullDisc, pullDisc);
        // Presses on the badge go through to the list below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_ring->setDiameter(24);
        m_ring->setStrokeWidth(2.5);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_ring, 0, Qt::AlignCenter);
        hide();
    }

    void showPull(qreal fraction)
    {
        // The ring may still be spinning from an earlier refresh, so it is set back to showing a
        // value first.
        m_ring->setIndeterminate(false);
        m_ring->setValue(fraction);
    }
    void showSpinning() { m_ring->setIndeterminate(true); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const material::Theme &theme = material::Theme::instance();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme.color(&material::ColorScheme::outlineVariant), 1));
        painter.setBrush(theme.color(&material::ColorScheme::surfaceContainerHigh));
        // Half a pixel inwards on each side keeps the one-wide outline, which is centred on the
        // ellipse's edge, inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    material::CircularProgressIndicator *m_ring;
};

// The area becomes the parent, so it owns this object and of() can find it among the direct
// children by its name.
PullToRefresh::PullToRefresh(QAbstractScrollArea *area, Refresh refresh)
    : QObject(area)
    , m_area(area)
    , m_refresh(std::move(refresh))
    , m_indicator(new Indicator(area))
{
    setObjectName(u"pullToRefresh"_s);
    m_wheelPause.setSingleShot(true);
    m_wheelPause.setInterval(wheelPauseMs);
    // A wheel has no release event, so a pause without further pushes counts as letting go. A
    // running refresh or mouse pull must not be retracted by it.
    connect(&m_wheelPause, &QTimer::timeout, this, [this] {
        if (!m_refreshing && m_drag != Drag::pulling)
            retract();
    });
    area->installEventFilter(this);
    watch(area->viewport());
}

PullToRefresh::~PullToRefresh() = default;

PullToRefresh *PullToRefresh::of(const QAbstractScrollArea *area)
{
    // Searching direct children only keeps the one of a scroll area nested inside from being
    // returned.
    return area ? area->findChild<PullToRefresh *>(u"pullToRefresh"_s, Qt::FindDirectChildrenOnly) : nullptr;
}

QWidget *PullToRefresh::indicator() const
{
    return m_indicator;
}

void PullToRefresh::watch(QWidget *widget)
{
    // A press lands on the widget under the pointer, often a card or a label
    // deep in the list: everything in the viewport is watched, also what is
    // added later.
    widget->installEventFilter(this);
    // Installing the filter again on a widget that already has it only moves it to the front, so
    // no event is handled twice for that reason.
    for (QWidget *child : widget->findChildren<QWidget *>())
        child->installEventFilter(this);
}

bool PullToRefresh::atTop() const
{
    const QScrollBar *bar = m_area->verticalScrollBar();
    // When everything fits and nothing scrolls, value and minimum are equal, so such a list counts
    // as being at the top.
    return bar->value() <= bar->minimum();
}

bool PullToRefresh::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
            place();
        // The area is watched only to keep the badge placed; its events always go on.
        return false;
    }
    switch (event->type()) {
    case QEvent::ChildAdded: {
        QObject *child = static_cast<QChildEvent *>(event)->child();
        // A new child may bring widgets of its own, and watch() takes those too. As the child is
        // then filtered itself, later additions inside it also end up here.
        if (child->isWidgetType())
            watch(static_cast<QWidget *>(child));
        return false;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return mouse(watched, static_cast<QMouseEvent *>(event));
    case QEvent::Wheel:
        // Only what the list's own widgets left unhandled scrolls the list.
        if (watched == m_area->viewport())
            wheel(static_cast<QWheelEvent *>(event));
        return false;
    default:
        return false;
    }
}

bool PullToRefresh::mouse(QObject *watched, QMouseEvent *event)
{
    // The release sent by cancelPress() passes through this filter as well. Without this check it
    // would end the pull just begun and be swallowed before the pressed widget saw it.
    if (m_cancelling)
        return false;
    // Global positions stay comparable whichever widget reports the event.
    const QPointF at = event->globalPosition();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (event->button() != Qt::LeftButton || m_refreshing)
            return false;
        // The press travels up from the widget under the pointer to the
        // viewport; the first to see it is the one that takes it.
        if (m_drag == Drag::pressed && at == m_pressAt && event->timestamp() == m_pressTime)
            return false;
        m_drag = Drag::pressed;
        m_pressAt = at;
        m_pressTime = event->timestamp();
        m_pressedWidget = qobject_cast<QWidget *>(watched);
        return false;
    case QEvent::MouseMove: {
        if (!(event->buttons() & Qt::LeftButton) || m_drag == Drag::idle || m_drag == Drag::declined)
            return false;
        const QPointF moved = at - m_pressAt;
        const int slop = QApplication::startDragDistance();
        if (m_drag == Drag::pressed) {
            // With a slop of 10, a move of (3, 12) at the top starts a pull, (12, 3) declines it
            // and (2, 5) leaves it open. Once declined, the moves belong to the list until the
            // next press.
            if (moved.y() > slop && moved.y() > std::abs(moved.x()) && atTop()) {
                m_drag = Drag::pulling;
                m_wheelPause.stop();
                cancelPress();
            } else if (moved.manhattanLength() > slop) {
                m_drag = Drag::declined;
                return false;
            } else {
                return false;
            }
        }
        // The slop is taken off so the badge starts from 0 instead of jumping. Moving back up can
        // bring the pull to 0 and hide the badge, but the drag stays a pull and its moves are
        // still kept from the list.
        setPulled(std::max<qreal>(0, moved.y() - slop));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (event->button() != Qt::LeftButton)
            return false;
        const bool pulling = m_drag == Drag::pulling;
        m_drag = Drag::idle;
        m_pressedWidget = nullptr;
        if (!pulling)
            return false;
        // The distance at the release decides, not the furthest one reached, so moving back up
        // before letting go calls the refresh off.
        if (m_pulled >= threshold)
            start();
        else
            retract();
        // The pressed widget already got its release from cancelPress(), so this one is kept from
        // the list.
        return true;
    }
    default:
        return false;
    }
}

void PullToRefresh::wheel(QWheelEvent *event)
{
    if (m_refreshing || m_drag == Drag::pulling)
        return;
    // The glide after a touchpad flick is not the user's own push.
    if (event->phase() == Qt::ScrollMomentum)
        return;
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    // Exact pixels are used when the device gives them. Otherwise 120 angle units are one notch:
    // 60 add half of wheelNotch.
    const qreal delta = !pixels.isNull() ? qreal(pixels.y()) : angle.y() / 120.0 * wheelNotch;
    const bool vertical
        = !pixels.isNull() ? std::abs(pixels.y()) >= std::abs(pixels.x()) : std::abs(angle.y()) >= std::abs(angle.x());
    // Scrolling down, sideways or away from the top gives up the pull, and so does an event that
    // carries no movement.
    if (!vertical || delta <= 0 || !atTop()) {
        retract();
        return;
    }
    // Each push starts the pause anew, so pushes add up as long as they follow each other closely
    // enough.
    m_wheelPause.start();
    setPulled(m_pulled + delta);
    if (m_pulled >= threshold)
        start();
}

void PullToRefresh::cancelPress()
{
    // Once a drag turns into a pull, the widget that took the press must not stay pressed or act
    // as clicked. It gets a release far outside itself, which Qt's buttons don't take as a click.
    QWidget *pressed = m_pressedWidget;
    m_pressedWidget = nullptr;
    if (!pressed)
        return;
    const QPointF away(-100000, -100000);
    QMouseEvent release(QEvent::MouseButtonRelease, away, away, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent() returns only after delivery, so the flag covers exactly this one release.
    m_cancelling = true;
    QApplication::sendEvent(pressed, &release);
    m_cancelling = false;
}

void PullToRefresh::setPulled(qreal pulled)
{
    m_pulled = pulled;
    if (m_refreshing)
        return;
    if (m_pulled <= 0) {
        m_indicator->hide();
        return;
    }
    // The ring is full at the threshold and stays full when the pull goes further.
    m_indicator->showPull(std::clamp(m_pulled / threshold, 0.0, 1.0));
    place();
    m_indicator->raise();
    m_indicator->show();
}

void PullToRefresh::retract()
{
    m_wheelPause.stop();
    m_pulled = 0;
    // During a refresh only the pulled distance is dropped; the badge stays until finish().
    if (!m_refreshing)
        m_indicator->hide();
}

void PullToRefresh::start()
{
    if (m_refreshing)
        return;
    m_wheelPause.stop();
    // Set before place(), which reads it to choose the resting position, and before the signal and
    // the callback, so a start() called from either does nothing.
    m_refreshing = true;
    m_pulled = 0;
    m_indicator->showSpinning();
    place();
    m_indicator->raise();
    m_indicator->show();
    Q_EMIT refreshStarted();
    // Without a callback the refresh ends at once, and both signals are still sent.
    if (!m_refresh) {
        finish();
        return;
    }
    // With this object as the context, finish() is not called if the object is destroyed before
    // the task ends.
    QCoro::connect(m_refresh(), this, [this] { finish(); });
}

void PullToRefresh::finish()
{
    m_refreshing = false;
    m_indicator->hide();
    Q_EMIT refreshFinished();
}

void PullToRefresh::place()
{
    // The badge is a child of the area, so it is placed by the viewport's geometry within the
    // area.
    const QRect viewport = m_area->viewport()->geometry();
    // While pulling the badge comes down from above the list, a little
    // further than the pull itself goes, and stops short of the middle.
    const qreal travel = std::min(m_pulled, threshold * 1.5);
    // With the viewport's top at 0, a pull of 30 puts the badge at -10, so a quarter of its 40
    // pixels is still above the list. During a refresh it rests at 16, whatever the pull was.
    const int top = m_refreshing ? viewport.top() + pullRestTop : viewport.top() + int(travel) - pullDisc;
    m_indicator->move(viewport.center().x() - pullDisc / 2, std::max(viewport.top() - pullDisc, top));
}
