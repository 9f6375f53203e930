/*
 * A floating action button that collapses to its icon, a tappable row with a trailing widget, and
 * a star-shaped loading mark. The button follows the extended flag through its builder; two
 * animations write a size factor and an opacity, and both sizeHint and paintEvent take the label
 * width from that factor, so layout and clip stay in step. The loading mark stores no frame state:
 * a timer asks for repaints while it is shown, and shape and angle come from a running clock.
 */
#include "widgets/SmallControls.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

#include "controls/IconView.h"
#include "controls/Ink.h"
#include "controls/TextLabel.h"
#include "motion/Easing.h"
#include "motion/Motion.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"
#include "widgets/CommonCard.h"
#include "widgets/Scopes.h"
#include "widgets/StarShape.h"
#include "widgets/WidgetExt.h"

using material::ColorScheme;
using namespace Qt::StringLiterals;

namespace
{
    constexpr int fabPadding = 16;
    constexpr int fabIconSize = 24;
    constexpr int fabHeight = 56;
    constexpr int fabLabelGap = 8;

    void runFabAnimation(QVariantAnimation *animation, qreal from, qreal to)
    {
        animation->stop();
        const int duration = material::Motion::scaled(std::chrono::milliseconds(200));
        // A scaled duration of 0 still gets 1 ms, so the branch below has an end to jump to; it
        // lands on the end value without starting the animation.
        animation->setDuration(std::max(1, duration));
        animation->setStartValue(from);
        animation->setEndValue(to);
        if (duration <= 0) {
            animation->setCurrentTime(animation->duration());
            return;
        }
        animation->start();
    }
}

CommonFloatingActionButton::CommonFloatingActionButton(
    material::Icon icon, const QString &label, std::function<void()> onPressed, QWidget *parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_ink(new material::Ink(this))
    , m_sizeAnimation(new QVariantAnimation(this))
    , m_opacityAnimation(new QVariantAnimation(this))
{
    setObjectName(u"commonFloatingActionButton"_s);
    setText(label);
    setFont(material::TypeScale::font(material::TextStyle::labelLarge));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The size overshoots a little on the way (back-out), the opacity does not.
    m_sizeAnimation->setEasingCurve(material::Easing::easeOutBack());
    connect(m_sizeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_sizeFactor = value.toReal();
        // The size hint depends on the factor, so the layout has to be told at each step; the
        // opacity needs only a repaint.
        updateGeometry();
        update();
    });
    connect(m_opacityAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        update();
    });
    if (onPressed)
        connect(this, &QAbstractButton::clicked, this, [onPressed] { onPressed(); });
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
    // Made last: its constructor already calls setExtended, which needs both animations and their
    // connections.
    m_builder = new FloatingActionButtonExtendedBuilder(this, [this](bool extended) { setExtended(extended); });
}

CommonFloatingActionButton::~CommonFloatingActionButton() = default;

void CommonFloatingActionButton::setExtended(bool extended)
{
    if (m_extended == extended)
        return;
    m_extended = extended;
    // Both runs start from the present value, so a toggle halfway turns round without a jump.
    runFabAnimation(m_sizeAnimation, m_sizeFactor, extended ? 1.0 : 0.0);
    // The label fades only to 0.4; the width shrinking to 0 is what hides it.
    runFabAnimation(m_opacityAnimation, m_opacity, extended ? 1.0 : 0.4);
}

qreal CommonFloatingActionButton::fullLabelWidth() const
{
    return fabLabelGap + QFontMetricsF(font()).horizontalAdvance(text());
}

qreal CommonFloatingActionButton::labelWidth() const
{
    // The back-out curve overshoots: on collapse the factor dips below 0 and is cut off here, on
    // extension it passes 1 and the button is briefly wider than its label needs.
    return std::max<qreal>(0, fullLabelWidth() * m_sizeFactor);
}

QSize CommonFloatingActionButton::sizeHint() const
{
    // Collapsed, this is 2 * 16 + 24 = 56, a square with the height. A label 40 px wide adds 8 +
    // 40, giving 104. Rounding up keeps a fraction of a pixel from being cut off.
    return { static_cast<int>(std::ceil(fabPadding * 2 + fabIconSize + labelWidth())), fabHeight };
}

void CommonFloatingActionButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &scheme = material::Theme::instance().scheme();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(shape, QColor::fromRgb(scheme.primaryContainer));
    const QColor content = QColor::fromRgb(scheme.onPrimaryContainer);
    m_ink->paint(painter, shape, content);
    painter.setClipPath(shape);
    const qreal iconTop = (height() - fabIconSize) / 2.0;
    material::Icons::paint(painter, QRectF(fabPadding, iconTop, fabIconSize, fabIconSize), m_icon, content);
    if (labelWidth() > 0.5) {
        painter.setOpacity(m_opacity);
        painter.setPen(content);
        painter.setFont(font());
        // The text is laid out at its full width and cut by the clip below, so it is uncovered in
        // place while the button grows. Intersecting keeps the rounded shape as a limit too.
        const QRectF labelRect(fabPadding + fabIconSize + fabLabelGap, 0, fullLabelWidth() - fabLabelGap, height());
        painter.setClipRect(QRectF(fabPadding + fabIconSize, 0, labelWidth(), height()), Qt::IntersectClip);
        painter.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

MoreActionButton::MoreActionButton(
    const QString &label, std::function<void()> onPressed, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"moreActionButton"_s);
    auto *tile = new QWidget;
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    auto *title = new material::TextLabel(label, material::TextStyle::bodyLarge, tile);
    title->setObjectName(u"moreActionLabel"_s);
    row->addWidget(title, 1);
    if (!trailing) {
        auto *chevron = new material::IconView(material::Icon::arrowForwardIos, 18, tile);
        chevron->setObjectName(u"moreActionChevron"_s);
        trailing = chevron;
    }
    // The layout makes a widget passed in by the caller a child of the tile, so it is deleted with
    // the row.
    row->addWidget(trailing);
    CommonCard::Options options;
    options.type = CommonCardType::plain;
    options.radius = 18;
    options.onPressed = std::move(onPressed);
    auto *card = new CommonCard(tile, options, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 4, 16, 4);
    outer->addWidget(card);
}

CommonCircleLoading::CommonCircleLoading(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"commonCircleLoading"_s);
    // About 60 repaints a second. The timer only paces the painting; a late tick does not slow the
    // motion, which is read from the clock.
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_clock.start();
    connect(&material::Theme::instance(), &material::Theme::changed, this, qOverload<>(&QWidget::update));
}

qreal CommonCircleLoading::pointsAt(qreal seconds)
{
    // Forwards then backwards over 1 s each.
    const qreal cycle = std::fmod(std::max<qreal>(0, seconds), 2.0);
    // Folds the second half back: 0.5 s and 1.5 s both give 0.5, and 2 s starts again at 0.
    const qreal t = cycle <= 1 ? cycle : 2 - cycle;
    // Runs from 3 points at t = 0 to 9 at t = 1; values between are not rounded.
    return 3.0 + 6.0 * material::Easing::easeInOut().valueForProgress(t);
}

qreal CommonCircleLoading::points() const
{
    return pointsAt(m_clock.elapsed() / 1000.0);
}

qreal CommonCircleLoading::turns() const
{
    // One turn takes 3 s: 4500 ms gives 1.5, kept as 0.5 and drawn as 180 degrees.
    return std::fmod(m_clock.elapsed() / 3000.0, 1.0);
}

void CommonCircleLoading::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The clock is not restarted, so after a hide the motion goes on from where it would have
    // been.
    m_timer.start();
}

void CommonCircleLoading::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void CommonCircleLoading::paintEvent(QPaintEvent *)
{
    const int s = side();
    if (s <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square((width() - s) / 2.0, (height() - s) / 2.0, s, s);
    // Moving the origin to the centre and back makes the star turn in place instead of around the
    // widget's corner.
    painter.translate(square.center());
    painter.rotate(turns() * 360.0);
    painter.translate(-square.center());
    const StarShape star { points(), 0.8, 0.5, 0.1, 0, 0.5 };
    painter.fillPath(star.path(square), WidgetExt::role(&ColorScheme::primary));
}
