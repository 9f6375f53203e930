/*
 * Implements a segmented control: equal-width labels, a thumb behind the highlighted one, and a
 * callback for the user's choice. Three values drive it: m_selected is what the owner set,
 * m_highlighted is where the thumb rests or is heading, and m_pressed is the segment under the
 * pointer. The mouse handlers sort a press into a tap or a drag, and the gesture methods change
 * those values, then start animations through driveThumb and refreshSegments. Animations write
 * into members and request a repaint, while paintEvent derives all geometry from the current size.
 * Segment index and screen position differ in right-to-left layouts, and toScreen converts between
 * them. Accessibility interfaces expose each segment as a page tab.
 */
#include "widgets/CommonTabBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "motion/Easing.h"
#include "motion/Motion.h"
#include "motion/Spring.h"
#include "theme/TypeScale.h"

using namespace std::chrono_literals;

namespace
{
    constexpr double tabBarPanSlop = 1.0;
    // Squared distance in pixels, compared with dx * dx + dy * dy to save a square root; it equals
    // 50 px.
    constexpr double tabBarTooFarSquared = 2500;

    material::SpringTolerance tabBarSpringTolerance()
    {
        // The springs here run from 0 to 1, so the tolerance applies to progress and not to
        // pixels.
        return { 0.001, 0.001 };
    }

    QRectF tabBarLerp(const QRectF &a, const QRectF &b, double t)
    {
        return { a.left() + (b.left() - a.left()) * t, a.top() + (b.top() - a.top()) * t,
            a.width() + (b.width() - a.width()) * t, a.height() + (b.height() - a.height()) * t };
    }

    bool tabBarMotionOff()
    {
        // Callers test this before starting a spring and, when it is true, write the end value
        // themselves.
        return material::Motion::durationScale() <= 0;
    }

    /// Eases `current` towards `target` unless it is already heading there.
    void tabBarAnimateTo(
        QVariantAnimation *animation, double &current, double target, std::chrono::milliseconds duration)
    {
        // A running animation is judged by its end value, not by where it is now. With opacity at
        // 0.6 on its way to 1.0, another request for 1.0 returns here, so repeated calls during a
        // mouse move do not restart the easing.
        const double heading
            = animation->state() == QAbstractAnimation::Running ? animation->endValue().toDouble() : current;
        if (target == heading)
            return;
        animation->stop();
        const int ms = material::Motion::scaled(duration);
        // With no duration the value jumps and valueChanged is not relied on, so the caller has to
        // request the repaint, as refreshSegments does at its end.
        if (ms <= 0) {
            current = target;
            return;
        }
        animation->setStartValue(current);
        animation->setEndValue(target);
        animation->setDuration(ms);
        animation->start();
    }
}

// One spring serves the thumb position, the thumb scale and the label scales, so movements that
// start together keep the same pace.
material::SpringDescription CommonTabBar::thumbSpring()
{
    return { 1, 503.551, 44.8799 };
}

// Fits the widest label plus padding between the two limits, after taking the separators off each.
// The lower limit wins if they conflict. With both widths at 300 and three segments the label no
// longer matters: each gets (300 - 2 * separatorWidth) / 3.
double CommonTabBar::segmentWidth(double widestLabel, int count, double minWidth, double maxWidth)
{
    if (count <= 0)
        return 0;
    const double separators = (count - 1) * separatorWidth;
    const double lower = (minWidth - separators) / count;
    const double upper = (maxWidth - separators) / count;
    return std::max(lower, std::min(widestLabel + labelPadding, upper));
}

// Measures how far a point lies outside the box, counting 0 on an axis where it is inside. For a
// 300 x 36 box, (330, 76) is 30 and 40 px out: 900 + 1600 = 2500, which is exactly the limit and
// still not too far.
bool CommonTabBar::hasDraggedTooFar(const QPointF &position, const QSizeF &box)
{
    const auto beyond = [](double v, double extent) { return v < 0 ? -v : (v > extent ? v - extent : 0.0); };
    const double dx = beyond(position.x(), box.width());
    const double dy = beyond(position.y(), box.height());
    return dx * dx + dy * dy > tabBarTooFarSquared;
}

namespace
{
    // One segment as assistive tools see it: a page tab that can be selected and pressed.
    class TabBarSegmentAccessible final : public QAccessibleInterface, public QAccessibleActionInterface
    {
    public:
        // Holds only the bar and an index and reads label and state on demand, so nothing has to
        // be synchronised. The bar is a QPointer, and isValid() guards the methods that use a
        // segment.
        TabBarSegmentAccessible(CommonTabBar *bar, int index)
            : m_bar(bar)
            , m_index(index)
        {
        }

        bool isValid() const override { return m_bar && m_index < m_bar->segmentCount(); }
        // A segment is not a QObject, so Qt cannot find its interface through an object;
        // TabBarAccessible registers it by id instead.
        QObject *object() const override { return nullptr; }
        QWindow *window() const override { return m_bar ? m_bar->window()->windowHandle() : nullptr; }
        QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(m_bar.data()); }
        QAccessibleInterface *child(int) const override { return nullptr; }
        int childCount() const override { return 0; }
        int indexOfChild(const QAccessibleInterface *) const override { return -1; }
        QAccessibleInterface *childAt(int, int) const override { return nullptr; }
        QAccessible::Role role() const override { return QAccessible::PageTab; }
        void setText(QAccessible::Text, const QString &) override { }

        QString text(QAccessible::Text t) const override
        {
            if (!isValid() || t != QAccessible::Name)
                return {};
            return m_bar->segment(m_index).label;
        }

        QAccessible::State state() const override
        {
            QAccessible::State st;
            if (!isValid())
                return st;
            st.selectable = true;
            st.selected = m_bar->segment(m_index).value == m_bar->selectedValue();
            st.invisible = !m_bar->isVisible();
            st.disabled = !m_bar->isEnabled();
            return st;
        }

        QRect rect() const override
        {
            if (!isValid())
                return {};
            // Assistive tools expect screen coordinates, and toAlignedRect rounds outwards so the
            // whole segment is covered.
            const QRect local = m_bar->segmentRectOf(m_index).toAlignedRect();
            return QRect(m_bar->mapToGlobal(local.topLeft()), local.size());
        }

        void *interface_cast(QAccessible::InterfaceType type) override
        {
            // The cast is needed because the class has two interface bases: the pointer must be
            // adjusted to the action base before it becomes a void pointer.
            return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
        }

        QStringList actionNames() const override { return { pressAction() }; }
        QStringList keyBindingsForAction(const QString &) const override { return {}; }

        void doAction(const QString &name) override
        {
            // A press goes through activateSegment, so it reports to the owner as a tap does and
            // does not change the selection itself.
            if (name == pressAction() && isValid() && m_bar->isEnabled())
                m_bar->activateSegment(m_index);
        }

    private:
        QPointer<CommonTabBar> m_bar;
        int m_index;
    };

    // Creates the segment interfaces on first request and remembers their ids. Qt's accessibility
    // registry holds the interfaces, so the destructor must delete them by id or they would
    // outlive the bar's own interface.
    class TabBarAccessible final : public QAccessibleWidget
    {
    public:
        explicit TabBarAccessible(CommonTabBar *bar)
            : QAccessibleWidget(bar, QAccessible::PageTabList)
        {
        }
        ~TabBarAccessible() override
        {
            for (const QAccessible::Id id : std::as_const(m_children))
                QAccessible::deleteAccessibleInterface(id);
        }
        TabBarAccessible(const TabBarAccessible &) = delete;
        TabBarAccessible &operator=(const TabBarAccessible &) = delete;

        int childCount() const override { return bar()->segmentCount(); }

        QAccessibleInterface *child(int index) const override
        {
            if (index < 0 || index >= childCount())
                return nullptr;
            // Returning the registered interface keeps its identity stable, which indexOfChild
            // relies on when it compares pointers.
            if (const auto found = m_children.constFind(index); found != m_children.cend())
                return QAccessible::accessibleInterface(*found);
            auto *segment = new TabBarSegmentAccessible(bar(), index);
            m_children.insert(index, QAccessible::registerAccessibleInterface(segment));
            return segment;
        }

        // Searches only interfaces that child() has already handed out; any other pointer gives
        // -1.
        int indexOfChild(const QAccessibleInterface *child) const override
        {
            for (auto it = m_children.cbegin(); it != m_children.cend(); ++it) {
                if (QAccessible::accessibleInterface(it.value()) == child)
                    return it.key();
            }
            return -1;
        }

        // Takes screen coordinates, matching rect() of the segments. Points in the padding hit no
        // segment and give nullptr.
        QAccessibleInterface *childAt(int x, int y) const override
        {
            for (int i = 0; i < childCount(); ++i) {
                QAccessibleInterface *segment = child(i);
                if (segment && segment->rect().contains(x, y))
                    return segment;
            }
            return nullptr;
        }

    private:
        // The cast holds because the factory creates this interface only for a CommonTabBar.
        CommonTabBar *bar() const { return static_cast<CommonTabBar *>(widget()); }

        mutable QHash<int, QAccessible::Id> m_children;
    };

    // Qt offers an object's class names from the most derived upwards, so a subclass of the bar is
    // served too. Returning nullptr leaves other objects to other factories.
    QAccessibleInterface *tabBarAccessibleFactory(const QString &className, QObject *object)
    {
        if (className == QLatin1String(CommonTabBar::staticMetaObject.className()) && object && object->isWidgetType())
            return new TabBarAccessible(static_cast<CommonTabBar *>(object));
        return nullptr;
    }
}

CommonTabBar::CommonTabBar(QList<Segment> segments, const QVariant &selected, OnValueChanged onValueChanged,
    const QColor &thumbColor, QMarginsF padding, QWidget *parent)
    : QWidget(parent)
    , m_segments(std::move(segments))
    , m_selected(selected)
    , m_onValueChanged(std::move(onValueChanged))
    , m_thumbColor(thumbColor)
    , m_padding(padding)
    , m_highlighted(selected)
    , m_thumbController(new material::SpringAnimation(this))
    , m_thumbScaleController(new material::SpringAnimation(this))
{
    setObjectName(QStringLiteral("commonTabBar"));
    // The static initialiser runs once per process, so the factory is installed by the first bar
    // and shared by later ones.
    static const bool tabBarFactoryInstalled = [] {
        QAccessible::installFactory(tabBarAccessibleFactory);
        return true;
    }();
    Q_UNUSED(tabBarFactoryInstalled);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_thumbController->setSpring(thumbSpring());
    m_thumbController->setTolerance(tabBarSpringTolerance());
    m_thumbScaleController->setSpring(thumbSpring());
    m_thumbScaleController->setTolerance(tabBarSpringTolerance());
    connect(m_thumbController, &material::SpringAnimation::valueChanged, this, [this](double value) {
        m_thumbProgress = value;
        update();
    });
    // The last repaint has to come after the controller has stopped: thumbRect then drops the path
    // and puts the thumb exactly on its target.
    connect(m_thumbController, &QAbstractAnimation::finished, this, qOverload<>(&QWidget::update));
    connect(m_thumbScaleController, &material::SpringAnimation::valueChanged, this, [this](double value) {
        m_thumbScale = m_thumbScaleFrom + (m_thumbScaleTo - m_thumbScaleFrom) * value;
        update();
    });
    // The size is fixed before the loop because the lambdas below keep references to the elements.
    // Growing or reallocating m_states later would leave them dangling.
    m_states.resize(m_segments.size());
    for (SegmentState &state : m_states) {
        state.scaleController = new material::SpringAnimation(this);
        state.scaleController->setSpring(thumbSpring());
        state.scaleController->setTolerance(tabBarSpringTolerance());
        connect(state.scaleController, &material::SpringAnimation::valueChanged, this, [this, &state](double value) {
            state.scale = state.scaleFrom + (state.scaleTo - state.scaleFrom) * value;
            update();
        });
        state.opacityAnimation = new QVariantAnimation(this);
        state.opacityAnimation->setEasingCurve(material::Easing::ease());
        connect(state.opacityAnimation, &QVariantAnimation::valueChanged, this, [this, &state](const QVariant &value) {
            state.opacity = value.toDouble();
            update();
        });
        state.weightAnimation = new QVariantAnimation(this);
        state.weightAnimation->setEasingCurve(material::Easing::ease());
        connect(state.weightAnimation, &QVariantAnimation::valueChanged, this, [this, &state](const QVariant &value) {
            state.boldness = value.toDouble();
            update();
        });
    }
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(500ms);
    connect(&m_longPress, &QTimer::timeout, this, &CommonTabBar::startDragMode);
    // Weights start at their end values, so the first paint shows the selected segment highlighted
    // without an animation.
    for (qsizetype i = 0; i < m_segments.size(); ++i)
        m_states[i].boldness = m_highlighted.isValid() && m_highlighted == m_segments[i].value ? 1 : 0;
    prepareLabels();
}

// As children of the bar, the animations would otherwise be deleted in the base class destructor,
// after m_states is gone.
CommonTabBar::~CommonTabBar()
{
    // The per-segment animations point into m_states.
    for (SegmentState &state : m_states) {
        delete state.scaleController;
        delete state.opacityAnimation;
        delete state.weightAnimation;
    }
}

QFont CommonTabBar::labelFont(bool bold) const
{
    QFont f = material::TypeScale::font(material::TextStyle::bodyMedium);
    f.setPixelSize(13);
    f.setWeight(bold ? QFont::DemiBold : QFont::Medium);
    return f;
}

// Must run again whenever the label font changes: it refreshes the prepared texts, the widest
// label and the segment height, on which the size hint and all rectangles depend.
void CommonTabBar::prepareLabels()
{
    const QFont regular = labelFont(false);
    const QFont bold = labelFont(true);
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        SegmentState &state = m_states[i];
        state.regular = QStaticText(m_segments[i].label);
        state.regular.setTextFormat(Qt::PlainText);
        state.regular.prepare(QTransform(), regular);
        state.bold = QStaticText(m_segments[i].label);
        state.bold.setTextFormat(Qt::PlainText);
        state.bold.prepare(QTransform(), bold);
    }
    // The segment is as wide as its bold label, so the weight change never resizes it.
    const QFontMetricsF metrics(bold);
    m_widestLabel = 0;
    for (const Segment &segment : std::as_const(m_segments))
        m_widestLabel = std::max(m_widestLabel, metrics.horizontalAdvance(segment.label));
    m_segmentHeight = std::max(minimumHeight, metrics.height());
    updateGeometry();
}

void CommonTabBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        prepareLabels();
    // A direction change needs no new measurements, only a repaint, because screen positions are
    // worked out on each call.
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange)
        update();
}

double CommonTabBar::widestLabel() const
{
    return m_widestLabel;
}

double CommonTabBar::segmentHeight() const
{
    return m_segmentHeight;
}

// Asks for room for every segment at the widest label's width, plus separators and padding,
// rounded up. Without segments the width is just the padding, while the height stays that of a
// normal bar.
QSize CommonTabBar::sizeHint() const
{
    const auto n = static_cast<double>(m_segments.size());
    const double w = n > 0 ? (widestLabel() + labelPadding) * n + (n - 1) * separatorWidth : 0;
    return { static_cast<int>(std::ceil(w + m_padding.left() + m_padding.right())),
        static_cast<int>(std::ceil(segmentHeight() + m_padding.top() + m_padding.bottom())) };
}

QSize CommonTabBar::minimumSizeHint() const
{
    // The width may shrink to nothing because segments divide whatever space there is; only the
    // height is insisted on.
    return { 0, sizeHint().height() };
}

QRectF CommonTabBar::rowRect() const
{
    const QRectF inner = QRectF(rect()).marginsRemoved(m_padding);
    const int n = static_cast<int>(m_segments.size());
    // Passing the inner width as both limits makes the segments fill the bar evenly. The centring
    // below therefore shifts a filled row by nothing horizontally and matters only for an empty
    // one.
    const double w = segmentWidth(widestLabel(), n, inner.width(), inner.width());
    const double rowWidth = n > 0 ? n * w + (n - 1) * separatorWidth : 0;
    const double h = segmentHeight();
    return { inner.left() + (inner.width() - rowWidth) / 2, inner.top() + (inner.height() - h) / 2, rowWidth, h };
}

double CommonTabBar::currentSegmentWidth() const
{
    const QRectF inner = QRectF(rect()).marginsRemoved(m_padding);
    return segmentWidth(widestLabel(), static_cast<int>(m_segments.size()), inner.width(), inner.width());
}

// The index is a screen position counted from the left, not an index into m_segments. Convert with
// toScreen first.
QRectF CommonTabBar::segmentRect(int index) const
{
    const QRectF row = rowRect();
    const double w = currentSegmentWidth();
    return { row.left() + index * (w + separatorWidth), row.top(), w, row.height() };
}

// An invalid value means no selection and gives -1, even if a segment held an invalid value. With
// duplicates the first one wins.
int CommonTabBar::indexOf(const QVariant &value) const
{
    if (!value.isValid())
        return -1;
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i].value == value)
            return static_cast<int>(i);
    }
    return -1;
}

// Mirrors the index in right-to-left layouts and is its own inverse, so it also turns a screen
// position back into a segment index. With four segments 0 becomes 3, and 3 becomes 0.
int CommonTabBar::toScreen(int index) const
{
    const int n = static_cast<int>(m_segments.size());
    return layoutDirection() == Qt::RightToLeft ? n - 1 - index : index;
}

// Takes the first segment whose right edge is at or beyond x. A point left of the row gives the
// leftmost segment, one past the end gives the rightmost, and a point in a separator goes to the
// segment on its right. Only an empty bar gives -1.
int CommonTabBar::closestSegmentIndex(double x) const
{
    const int n = static_cast<int>(m_segments.size());
    if (n == 0)
        return -1;
    int index = n - 1;
    for (int i = 0; i < n; ++i) {
        if (segmentRect(i).right() >= x) {
            index = i;
            break;
        }
    }
    return toScreen(index);
}

QVariant CommonTabBar::segmentForXPosition(double x) const
{
    const int index = closestSegmentIndex(x);
    return index < 0 ? QVariant() : m_segments[index].value;
}

SegmentLocation CommonTabBar::segmentLocation(int index) const
{
    const int n = static_cast<int>(m_segments.size());
    const int screen = toScreen(index);
    // Tested first, so a single segment counts as leftmost, which agrees with the order of tests
    // in scaledThumbRect.
    if (screen == 0)
        return SegmentLocation::leftmost;
    if (screen == n - 1)
        return SegmentLocation::rightmost;
    return SegmentLocation::inbetween;
}

std::optional<int> CommonTabBar::highlightedScreenIndex() const
{
    const int index = indexOf(m_highlighted);
    if (index < 0)
        return std::nullopt;
    return toScreen(index);
}

// Pulls a thumb recorded at an earlier layout back into the present row. The 1 px allowance
// matches the extra pixel thumbRect adds on each side, and the vertical extent is taken from the
// row.
QRectF CommonTabBar::moveThumbRectInBound(const QRectF &rect) const
{
    const QRectF first = segmentRect(0);
    const QRectF last = segmentRect(static_cast<int>(m_segments.size()) - 1);
    const double left = std::max(rect.left(), first.left() - 1);
    const double right = std::min(rect.right(), last.right() + 1);
    return QRectF(QPointF(left, first.top()), QPointF(right, first.bottom()));
}

// Works out the thumb for this frame and also stores it as the start of the next movement, so it
// changes state and is meant to run with painting.
std::optional<QRectF> CommonTabBar::thumbRect()
{
    const std::optional<int> highlighted = highlightedScreenIndex();
    if (!highlighted) {
        m_currentThumb.reset();
        return std::nullopt;
    }
    const QRectF target = segmentRect(*highlighted).adjusted(-1, 0, 1, 0);
    if (m_thumbController->state() == QAbstractAnimation::Running) {
        // driveThumb cleared the path, so this is the first frame of a movement. It starts where
        // the thumb was last drawn, or on the target if none was drawn yet.
        if (!m_thumbPath) {
            m_thumbPath = ThumbPath { m_currentThumb ? moveThumbRectInBound(*m_currentThumb) : target, target, 0 };
        } else if (m_thumbPath->to != target) {
            // The target moved mid-flight: run from here to the new target over the rest.
            m_thumbPath = ThumbPath { m_currentThumb ? moveThumbRectInBound(*m_currentThumb) : target, target,
                m_thumbProgress };
        }
    } else {
        m_thumbPath.reset();
    }
    QRectF current = target;
    if (m_thumbPath) {
        // Rescales the remaining progress to run from 0 to 1. If the target changed at progress
        // 0.4, the span is 0.6, and at 0.7 the thumb is (0.7 - 0.4) / 0.6 = 0.5 of the way from
        // the point of change. With no span left it sits on the target.
        const double span = 1 - m_thumbPath->start;
        const double t = span > 0 ? (m_thumbProgress - m_thumbPath->start) / span : 1;
        current = tabBarLerp(m_thumbPath->from, m_thumbPath->to, t);
    }
    m_currentThumb = current;
    return current;
}

// Shrinks the thumb towards the bar's edge at either end and towards its centre elsewhere. A thumb
// from 100 to 200 at scale 0.9 becomes 100 to 190 in the first place, 105 to 195 in the middle and
// 110 to 200 in the last.
std::optional<QRectF> CommonTabBar::scaledThumbRect()
{
    const std::optional<QRectF> thumb = thumbRect();
    if (!thumb)
        return std::nullopt;
    const double s = m_thumbScale;
    const double w = thumb->width() * s;
    const double h = thumb->height() * s;
    const int n = static_cast<int>(m_segments.size());
    // Has a value here, since thumbRect returned one for the same highlight.
    const int index = *highlightedScreenIndex();
    double left = thumb->center().x() - w / 2;
    if (index == 0)
        left = thumb->left();
    else if (index == n - 1)
        left = thumb->right() - w;
    return QRectF(left, thumb->center().y() - h / 2, w, h);
}

// An index out of range gives the resting value, as do the opacity and boldness getters below.
double CommonTabBar::labelScale(int index) const
{
    return index >= 0 && index < m_states.size() ? m_states[index].scale : 1.0;
}

double CommonTabBar::labelOpacity(int index) const
{
    return index >= 0 && index < m_states.size() ? m_states[index].opacity : 1.0;
}

double CommonTabBar::labelBoldness(int index) const
{
    return index >= 0 && index < m_states.size() ? m_states[index].boldness : 0.0;
}

// Starts a movement towards m_highlighted without computing it: clearing the path makes the next
// paint build one from the thumb's current place. With motion off the controller is stopped, and
// thumbRect then returns the target directly.
void CommonTabBar::driveThumb()
{
    m_thumbPath.reset();
    m_thumbProgress = 0;
    if (tabBarMotionOff()) {
        m_thumbController->stop();
        m_thumbProgress = 1;
    } else {
        m_thumbController->animate(0, 1);
    }
    update();
}

void CommonTabBar::playThumbScaleAnimation(bool shrink)
{
    // Starting from the present scale avoids a jump when the direction reverses. Released at 0.97,
    // the thumb grows from 0.97 to 1, passing 0.985 at half progress.
    m_thumbScaleFrom = m_thumbScale;
    m_thumbScaleTo = shrink ? thumbScaleHeld : 1.0;
    if (tabBarMotionOff()) {
        m_thumbScaleController->stop();
        m_thumbScale = m_thumbScaleTo;
    } else {
        m_thumbScaleController->animate(0, 1);
    }
    update();
}

// Derives each segment's look from m_pressed, m_highlighted and the drag state, so it has to be
// called after any of them changes. Calling it again without a change restarts nothing.
void CommonTabBar::refreshSegments()
{
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        SegmentState &state = m_states[i];
        const QVariant &value = m_segments[i].value;
        const bool pressed = m_pressed.isValid() && m_pressed == value;
        const bool highlighted = m_highlighted.isValid() && m_highlighted == value;
        const bool scaled = pressed && highlighted && isThumbDragging();
        // animate(0, 1) always begins anew, so the spring is started only when the state flips and
        // not on every mouse move.
        if (scaled != state.scaled) {
            state.scaled = scaled;
            state.scaleFrom = state.scale;
            state.scaleTo = scaled ? labelScaleHeld : 1.0;
            if (tabBarMotionOff()) {
                state.scaleController->stop();
                state.scale = state.scaleTo;
            } else {
                state.scaleController->animate(0, 1);
            }
        }
        // Only a pressed segment that is not highlighted fades; on the highlighted one the press
        // shows through scaling instead.
        tabBarAnimateTo(state.opacityAnimation, state.opacity, pressed && !highlighted ? pressedOpacity : 1.0, 470ms);
        tabBarAnimateTo(state.weightAnimation, state.boldness, highlighted ? 1.0 : 0.0, 200ms);
    }
    update();
}

void CommonTabBar::onHighlightChangedByGesture(const QVariant &value)
{
    if (value == m_highlighted)
        return;
    m_highlighted = value;
    driveThumb();
}

// Called by the owner, and does not invoke the callback, so the callback itself may call it. If a
// gesture already moved the highlight to this value, no second movement starts.
void CommonTabBar::setSelectedValue(const QVariant &selected)
{
    const QVariant previous = m_selected;
    m_selected = selected;
    if (previous != selected && QAccessible::isActive()) {
        // Tell screen readers which tab lost and which gained the selection.
        QAccessibleInterface *self = QAccessible::queryAccessibleInterface(this);
        QAccessible::State changed;
        changed.selected = true;
        // An index of -1, for no selection or an unknown value, is skipped, so going from none to
        // a tab sends a single event.
        for (const int index : { indexOf(previous), indexOf(selected) }) {
            if (QAccessibleInterface *segment = self && index >= 0 ? self->child(index) : nullptr) {
                QAccessibleStateChangeEvent event(segment, changed);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
    // While the user holds the thumb, the new selection is stored but the thumb is not pulled from
    // under the pointer.
    if (isThumbDragging())
        return;
    if (m_highlighted != selected) {
        m_highlighted = selected;
        driveThumb();
        refreshSegments();
    }
}

void CommonTabBar::onDown(const QPointF &position)
{
    const QVariant value = segmentForXPosition(position.x());
    m_pressed = value;
    // The validity test matters for an empty bar, where both values may be invalid and would
    // compare equal.
    m_startedOnSelected = value.isValid() && value == m_highlighted;
    if (*m_startedOnSelected)
        playThumbScaleAnimation(true);
    refreshSegments();
}

// With the thumb held, the highlight follows the pointer's x and its height is ignored. Otherwise
// only the pressed segment follows: straying too far clears the press, and coming back restores
// it.
void CommonTabBar::onUpdate(const QPointF &position)
{
    if (isThumbDragging()) {
        const QVariant value = segmentForXPosition(position.x());
        m_pressed = value;
        onHighlightChangedByGesture(value);
    } else {
        m_pressed = hasDraggedTooFar(position, QSizeF(size())) ? QVariant() : segmentForXPosition(position.x());
    }
    refreshSegments();
}

void CommonTabBar::onEnd()
{
    // The value is collected here and sent last, so the callback runs with the gesture state
    // already cleared.
    std::optional<QVariant> report;
    if (isThumbDragging()) {
        playThumbScaleAnimation(false);
        if (m_highlighted != m_selected)
            report = m_highlighted;
    } else if (m_pressed.isValid()) {
        // The thumb moves at once, without waiting for the owner to confirm the selection.
        onHighlightChangedByGesture(m_pressed);
        if (m_pressed != m_selected)
            report = m_pressed;
    }
    m_pressed = QVariant();
    m_startedOnSelected.reset();
    refreshSegments();
    if (report && m_onValueChanged)
        m_onValueChanged(*report);
}

// Ends the gesture without a report. It also finishes a tap, where it lets a held thumb grow back.
void CommonTabBar::onCancel()
{
    if (isThumbDragging())
        playThumbScaleAnimation(false);
    m_pressed = QVariant();
    m_startedOnSelected.reset();
    refreshSegments();
}

// Unlike onEnd, this leaves the highlight alone: the thumb moves only once the owner answers with
// setSelectedValue. A tap that holds the thumb reports nothing.
void CommonTabBar::onTapUp(const QPointF &position)
{
    if (isThumbDragging())
        return;
    m_pressed = QVariant();
    refreshSegments();
    const QVariant value = segmentForXPosition(position.x());
    if (value.isValid() && value != m_selected && m_onValueChanged)
        m_onValueChanged(value);
}

void CommonTabBar::activateSegment(int index)
{
    if (index < 0 || index >= segmentCount() || isThumbDragging())
        return;
    const QVariant &value = m_segments.at(index).value;
    if (value != m_selected && m_onValueChanged)
        m_onValueChanged(value);
}

// A long press becomes a drag without movement, so the release goes to onEnd instead of counting
// as a tap.
void CommonTabBar::startDragMode()
{
    if (m_tracking)
        m_dragging = true;
}

void CommonTabBar::mousePressEvent(QMouseEvent *event)
{
    // A second press during a gesture is ignored, so it cannot reset the gesture's starting point.
    if (event->button() != Qt::LeftButton || m_tracking) {
        event->ignore();
        return;
    }
    event->accept();
    m_tracking = true;
    m_dragging = false;
    m_downPosition = event->position();
    m_longPress.start();
    onDown(event->position());
}

void CommonTabBar::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        event->ignore();
        return;
    }
    event->accept();
    if (!m_dragging) {
        const QPointF moved = event->position() - m_downPosition;
        // Each axis is tested alone: a move of (1, 1) can still be a tap, while (1.5, 0) starts a
        // drag.
        if (std::abs(moved.x()) <= tabBarPanSlop && std::abs(moved.y()) <= tabBarPanSlop)
            return;
        // Movement ends any tap: the press is a drag from here on.
        m_dragging = true;
        m_longPress.stop();
    }
    onUpdate(event->position());
}

void CommonTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_tracking = false;
    m_longPress.stop();
    if (m_dragging) {
        m_dragging = false;
        onEnd();
    } else {
        // The order matters: onTapUp asks whether the thumb is held, and onCancel clears the
        // gesture.
        onTapUp(event->position());
        onCancel();
    }
}

void CommonTabBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF row = rowRect();
    m_shape.clear();
    m_shape.addRoundedRect(row, 9, 9);
    // The clip cuts off the pixel by which the thumb reaches past the row at either end and rounds
    // its corners there.
    painter.setClipPath(m_shape);

    if (const std::optional<QRectF> thumb = scaledThumbRect()) {
        painter.setPen(Qt::NoPen);
        m_shape.clear();
        // Half a pixel larger on each side with a radius larger by the same amount, so once the
        // thumb is painted on top an even, faint outline remains.
        m_shape.addRoundedRect(thumb->adjusted(-0.5, -0.5, 0.5, 0.5), 8.5, 8.5);
        painter.setBrush(QColor::fromRgba(0x0A000000));
        painter.drawPath(m_shape);
        m_shape.clear();
        m_shape.addRoundedRect(*thumb, 8, 8);
        painter.setBrush(m_thumbColor);
        painter.drawPath(m_shape);
    }

    painter.setPen(palette().color(QPalette::WindowText));
    // Labels are painted without the row's clip, so its rounded corners cannot cut into text.
    painter.setClipping(false);
    const QTransform base = painter.transform();
    for (qsizetype i = 0; i < m_segments.size(); ++i) {
        const SegmentState &state = m_states[i];
        const int index = static_cast<int>(i);
        // State is looked up by segment index but the rectangle by screen position, which is what
        // mirrors the labels in right-to-left layouts.
        const QRectF cell = segmentRect(toScreen(index));

        QPointF anchor = cell.center();
        // The fixed point of the scaling is the same edge or centre that scaledThumbRect keeps in
        // place, so label and thumb shrink in the same direction.
        switch (segmentLocation(index)) {
        case SegmentLocation::leftmost:
            anchor.setX(cell.left());
            break;
        case SegmentLocation::rightmost:
            anchor.setX(cell.right());
            break;
        case SegmentLocation::inbetween:
            break;
        }
        // Plain transform values instead of save/restore: no painter state is copied per frame.
        QTransform transform = base;
        // Scales about the anchor, which itself stays put. With the anchor at x = 100 and a scale
        // of 0.95, a point at 120 lands on 119.
        transform.translate(anchor.x(), anchor.y());
        transform.scale(state.scale, state.scale);
        transform.translate(-anchor.x(), -anchor.y());
        painter.setTransform(transform);
        const auto drawFace = [&](const QStaticText &text, double share) {
            if (share <= 0)
                return;
            painter.setOpacity(state.opacity * share);
            const QSizeF textSize = text.size();
            painter.drawStaticText(
                QPointF(cell.center().x() - textSize.width() / 2, cell.center().y() - textSize.height() / 2), text);
        };
        drawFace(state.regular, 1 - state.boldness);
        drawFace(state.bold, state.boldness);
    }
}
