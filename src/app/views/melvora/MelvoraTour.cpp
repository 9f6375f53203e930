/*
 * Covers the main window with a dimming layer that walks the user through a list of widgets one at
 * a time. A start passes through the stored flag, the wait for open overlays and the search for
 * anchors before a layer is built. Inside the layer, each step fills the bubble's texts first,
 * then works out the lit rectangle and the resting place, then runs the entrance. Painting reads
 * only the state those calls leave behind, so a change to the target, the place or the progress
 * must end in a repaint. Event filters on the window and on the anchor's ancestors lead back to
 * the same layout code.
 */
#include "views/melvora/MelvoraTour.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>

#include "async/Completer.h"
#include "controls/Button.h"
#include "controls/TextLabel.h"
#include "enum/Enums.h"
#include "internal/ImageEffects.h"
#include "l10n/AppLocalizations.h"
#include "motion/Motion.h"
#include "overlays/Overlay.h"
#include "overlays/OverlayHost.h"
#include "settings/Preferences.h"
#include "theme/Colors.h"
#include "theme/Theme.h"
#include "views/melvora/MelvoraUi.h"

using namespace Qt::StringLiterals;

namespace
{
    // std::clamp is undefined when low exceeds high, which small windows do cause here. With a
    // height of 180, the range 16 to h - 200 is 16 to -20, and the result is 16.
    qreal tourClamp(qreal value, qreal low, qreal high)
    {
        // A window too small for the range keeps the low edge.
        return std::max(low, std::min(value, high));
    }

    /// The bubble's box: its colour, corners and border. Its shadow is the
    /// layer's, drawn from the box alone.
    class TourBubble final : public QWidget
    {
    public:
        explicit TourBubble(QWidget *parent)
            : QWidget(parent)
        {
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const material::Theme &theme = material::Theme::instance();
            QPainterPath box;
            // The half-pixel inset puts the middle of the 1-pixel border on pixel centres. Without
            // it half of the line would fall outside the widget and be cut off.
            box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
            painter.fillPath(box, theme.color(&material::ColorScheme::surfaceContainerHigh));
            QColor border = theme.color(&material::ColorScheme::primary);
            border.setAlphaF(0.45f);
            painter.setPen(QPen(border, 1));
            painter.drawPath(box);
        }
    };

    // Pixels below its resting place at which the bubble starts its entrance.
    constexpr int tourBubbleRise = 8;
    constexpr int tourShadowOffset = 8;
    // A blur radius of 24, as a Gaussian sigma.
    constexpr qreal tourShadowSigma = 12;

    /// The anchor on screen under `name`, or nullptr.
    QWidget *tourAnchor(const QWidget *window, const QString &name)
    {
        // A null name makes findChildren match every child, so the search must not start without a
        // name.
        if (!window || name.isEmpty())
            return nullptr;
        // Several widgets may carry the same name, and the first one that is really showing wins.
        // isVisible() is also false when an ancestor is hidden, and a zero-sized widget would
        // leave nothing to light.
        for (QWidget *widget : window->findChildren<QWidget *>(name))
            if (widget->isVisible() && widget->width() > 0 && widget->height() > 0)
                return widget;
        return nullptr;
    }
}

// Example: in a 1000 x 700 window a 60 x 60 target at (10, 200) gives width 320. Its right edge is
// 70, and 70 + 16 + 320 is under 1000, so the bubble goes beside it with left 86 and top 230 - 70
// = 160.
MelvoraTourPlacement melvoraTourPlacement(const QSizeF &screen, const QRectF &target)
{
    const qreal w = screen.width();
    const qreal h = screen.height();
    MelvoraTourPlacement placement;
    placement.width = tourClamp(w - 32, 200, 320);
    // All three conditions are needed: a wide or tall target takes the placement below or above
    // even with free room on its right.
    if (target.right() + 16 + placement.width < w && target.width() < 0.3 * w && target.height() < 90) {
        placement.left = target.right() + 16;
        // The bubble's height is not known yet, as relayout() measures it after this call. The 200
        // is the room set aside for it above the window's lower edge.
        placement.top = tourClamp(target.center().y() - 70, 16, h - 200);
        return placement;
    }
    // In a 360-pixel window the bubble is 320 wide and left may range from 16 to 24. A target
    // centred at 180 gives 20.
    placement.left = tourClamp(target.center().x() - placement.width / 2, 16, w - placement.width - 16);
    // Below the target, 16 pixels of gap and 190 for the bubble must fit. With h = 700 and a
    // target from 440 to 500, 706 is too much, so the bubble goes above at 440 - 196 = 244.
    if (target.bottom() + 16 + 190 < h)
        placement.top = target.bottom() + 16;
    else
        placement.top = tourClamp(target.top() - 16 - 180, 16, h - 200);
    return placement;
}

// The list is made once, from what is on screen at the call, so the step count stays fixed for the
// whole tour. An anchor that disappears later keeps its step and is dealt with in relayout().
QList<MelvoraTourStep> melvoraTourSteps(const QWidget *window)
{
    const AppLocalizations texts = AppLocalizations::current();
    QList<MelvoraTourStep> steps;
    if (tourAnchor(window, u"connectCircle"_s))
        steps.append({ u"connectCircle"_s, texts.mvTour1Title(), texts.mvTour1Body(), 6, 0 });
    const struct
    {
        PageLabel page;
        QString title;
        QString body;
    } entries[] = {
        { PageLabel::proxies, texts.mvTour2Title(), texts.mvTour2Body() },
        { PageLabel::detection, texts.mvTour3Title(), texts.mvTour3Body() },
        { PageLabel::support, texts.mvTour4Title(), texts.mvTour4Body() },
        { PageLabel::tools, texts.mvTour5Title(), texts.mvTour5Body() },
    };
    // A page gives one step at most: its side bar row if that is showing, otherwise its bottom
    // destination, otherwise none. The texts are the same for both, and only the room around the
    // anchor differs.
    for (const auto &entry : entries) {
        const QString desktop = enumName(entry.page) + u"NavRow"_s;
        const QString mobile = enumName(entry.page) + u"NavDestination"_s;
        if (tourAnchor(window, desktop))
            steps.append({ desktop, entry.title, entry.body, 4, 0 });
        else if (tourAnchor(window, mobile))
            steps.append({ mobile, entry.title, entry.body, 10, 20 });
    }
    return steps;
}

// Needs a window and at least one step, because showStep() reads the step at index 0 at once.
// startMelvoraTour() checks both. showStep() comes last since it uses the labels, the layout and
// the animation set up before it.
MelvoraTourLayer::MelvoraTourLayer(QList<MelvoraTourStep> steps, QWidget *window)
    : QWidget(window)
    , m_steps(std::move(steps))
    , m_bubble(new TourBubble(this))
    , m_badge(new material::TextLabel(QString(), material::TextStyle::labelSmall, m_bubble))
    , m_title(new material::TextLabel(QString(), material::TextStyle::titleMedium, m_bubble))
    , m_body(new material::TextLabel(QString(), material::TextStyle::bodyMedium, m_bubble))
    , m_skip(new material::Button(QString(), material::ButtonVariant::text, m_bubble))
    , m_next(new material::Button(QString(), material::ButtonVariant::filled, m_bubble))
    , m_entrance(new QVariantAnimation(this))
    , m_opacity(new QGraphicsOpacityEffect(m_bubble))
{
    setObjectName(u"melvoraTourLayer"_s);
    // The layer paints a translucent scrim itself, so no background may be filled in under it.
    setAttribute(Qt::WA_NoSystemBackground);
    m_bubble->setObjectName(u"tourBubble"_s);
    auto *column = new QVBoxLayout(m_bubble);
    column->setContentsMargins(16, 14, 12, 10);
    column->setSpacing(0);
    m_badge->setObjectName(u"tourStepBadge"_s);
    QFont badgeFont = m_badge->font();
    badgeFont.setPointSizeF(11.5 * 0.75);
    badgeFont.setPixelSize(12);
    badgeFont.setBold(true);
    m_badge->setFont(badgeFont);
    column->addWidget(m_badge, 0, Qt::AlignLeft);
    column->addSpacing(8);
    m_title->setObjectName(u"tourTitleLabel"_s);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    column->addSpacing(4);
    m_body->setObjectName(u"tourBodyLabel"_s);
    m_body->setWordWrap(true);
    m_body->setColorRole(&material::ColorScheme::onSurfaceVariant);
    column->addWidget(m_body);
    column->addSpacing(8);
    auto *row = new QHBoxLayout;
    m_skip->setObjectName(u"tourSkipButton"_s);
    m_next->setObjectName(u"tourNextButton"_s);
    row->addWidget(m_skip);
    row->addStretch();
    row->addWidget(m_next);
    column->addLayout(row);
    // One effect on the bubble fades its box, labels and buttons as a whole. The bubble takes
    // ownership of the effect.
    m_bubble->setGraphicsEffect(m_opacity);
    // Every step's bubble fades in while it rises into place.
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    connect(m_entrance, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setEntrance(value.toReal()); });

    connect(m_skip, &QAbstractButton::clicked, this, &MelvoraTourLayer::skip);
    connect(m_next, &QAbstractButton::clicked, this, &MelvoraTourLayer::next);
    // The layer is in no layout and would keep its old size when the window grows. This filter
    // lets eventFilter() see the resize.
    window->installEventFilter(this);
    setGeometry(window->rect());
    raise();
    show();
    showStep();
}

// On the last step this ends the tour: with three steps, index 2 gives 3 >= 3 and the layer closes
// instead of moving on.
void MelvoraTourLayer::next()
{
    if (m_index + 1 >= stepCount()) {
        deleteLater();
        hide();
        return;
    }
    ++m_index;
    showStep();
}

void MelvoraTourLayer::skip()
{
    // Deletion has to wait for the event loop, because the click that leads here is still being
    // delivered by a button the layer owns. Hiding takes the layer off the screen meanwhile.
    hide();
    deleteLater();
}

void MelvoraTourLayer::showStep()
{
    const AppLocalizations texts = AppLocalizations::current();
    const MelvoraTourStep &step = m_steps.at(m_index);
    const material::Theme &theme = material::Theme::instance();
    const QColor primary = theme.color(&material::ColorScheme::primary);
    QColor tint = primary;
    tint.setAlphaF(0.16f);
    m_badge->setText(texts.mvTourStepOf(m_index + 1, stepCount()));
    m_badge->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 9px; padding: 2px 8px; }"_s.arg(
        material::styleSheetColor(primary), material::styleSheetColor(tint)));
    m_title->setText(step.title);
    m_body->setText(step.body);
    // On the last step there is nothing left to skip, so only the closing button remains. A tour
    // of one step starts in this state.
    const bool last = m_index + 1 >= stepCount();
    m_skip->setText(texts.mvTourSkip());
    m_skip->setVisible(!last);
    m_next->setText(last ? texts.mvTourDone() : texts.mvTourNext());
    // Must follow the texts and the skip button's visibility, since the bubble's height is
    // measured from them.
    relayout();
    // A quick press on the next button can arrive while the previous entrance is running, and its
    // remaining values would move the new step's bubble.
    m_entrance->stop();
    const int duration = material::Motion::scaled(std::chrono::milliseconds(220));
    // With no time to animate, the bubble goes straight to its final state.
    if (duration <= 0) {
        setEntrance(1);
        return;
    }
    m_entrance->setDuration(duration);
    // relayout() has just placed the bubble with the previous step's progress, so it is put back
    // to the start here.
    setEntrance(0);
    m_entrance->start();
}

// Bubble and shadow stay in step because both take their state from here. At progress 0.25 the
// bubble has a quarter of its opacity and sits 8 * 0.75 = 6 pixels below its place.
void MelvoraTourLayer::setEntrance(qreal progress)
{
    m_entered = progress;
    m_opacity->setOpacity(progress);
    // Drawn straight once in place, not through the effect's buffer.
    m_opacity->setEnabled(progress < 1);
    m_bubble->move(m_place + QPoint(0, qRound(tourBubbleRise * (1 - progress))));
    // The shadow is painted by the layer, not by the bubble, so moving the bubble alone would
    // leave it behind.
    update();
}

// Recomputes the geometry of the current step without touching its texts or index, so it can run
// at any time, even in the middle of an entrance.
void MelvoraTourLayer::relayout()
{
    QWidget *window = parentWidget();
    if (!window)
        return;
    // Comes first because the fallback target and the placement below use the layer's own size.
    setGeometry(window->rect());
    const MelvoraTourStep &step = m_steps.at(m_index);
    // Cleared first, so an anchor that is no longer showing leaves no hole. Its event filters stay
    // installed, and its next Show event brings the hole back.
    m_target = QRectF();
    if (QWidget *anchor = tourAnchor(window, step.anchor)) {
        QRectF box(QPointF(anchor->mapTo(window, QPoint(0, 0))), QSizeF(anchor->size()));
        // Padding grows each side, and extraBottom goes only below. A 40 x 40 anchor with padding
        // 10 and extraBottom 20 gives a box 60 wide and 10 + 40 + 30 = 80 high.
        box.adjust(-step.padding, -step.padding, step.padding, step.padding + step.extraBottom);
        m_target = box;
        follow(anchor);
    }
    // Without an anchor, an empty rectangle in the middle of the window stands in for placement
    // only. In a window 1000 wide the bubble then starts at 500 + 16 = 516.
    const QRectF target = m_target.isEmpty() ? QRectF(QPointF(width() / 2.0, height() / 2.0), QSizeF(0, 0)) : m_target;
    const MelvoraTourPlacement placement = melvoraTourPlacement(QSizeF(size()), target);
    // As high as the texts need at this width: wrapped lines count.
    const int bubbleWidth = static_cast<int>(placement.width);
    QLayout *content = m_bubble->layout();
    m_bubble->setFixedSize(bubbleWidth,
        content->hasHeightForWidth() ? content->totalHeightForWidth(bubbleWidth) : content->totalSizeHint().height());
    m_place = QPoint(static_cast<int>(placement.left), static_cast<int>(placement.top));
    // A bubble still rising goes on from its new place.
    setEntrance(m_entered);
}

// Moving an ancestor shifts the anchor on screen without sending the anchor any event, so the
// whole chain up to the window is watched. The window itself is left out, as the constructor has
// already put a filter on it.
void MelvoraTourLayer::follow(QWidget *anchor)
{
    QWidget *window = parentWidget();
    // relayout() calls this each time it finds an anchor. If the old anchor was destroyed its
    // pointer is null, so a new widget under the same name is followed afresh.
    if (!m_followed.isEmpty() && m_followed.first() == anchor)
        return;
    for (const QPointer<QWidget> &widget : std::as_const(m_followed)) {
        if (widget && widget != window)
            widget->removeEventFilter(this);
    }
    m_followed.clear();
    // Starts at the anchor, which makes it the first entry, and the check above depends on that.
    for (QWidget *widget = anchor; widget && widget != window; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_followed.append(widget);
    }
}

bool MelvoraTourLayer::eventFilter(QObject *watched, QEvent *event)
{
    // A window resize is handled at once so that the layer covers the new area. Changes of
    // followed widgets often come in bursts during one layout pass, so they only request a later
    // relayout. The events still reach their widgets.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        relayout();
    } else if (watched != parentWidget()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            m_relayoutLater->request();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// QWidget ignores a wheel event by default, which would hand it on to the window behind the layer.
bool MelvoraTourLayer::event(QEvent *event)
{
    // Clicks, wheels and double clicks on the layer go nowhere.
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        event->accept();
        return true;
    default:
        break;
    }
    return QWidget::event(event);
}

void MelvoraTourLayer::mousePressEvent(QMouseEvent *event)
{
    // An ignored press would travel on to the parent window.
    event->accept();
}

void MelvoraTourLayer::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

// An entrance repaints the layer many times with the same target, and this cache keeps the blur
// from running for each frame. The reference points at a member and holds the new image after the
// next rebuild.
const QImage &MelvoraTourLayer::glowImage(const QRectF &target, const QColor &color)
{
    if (target == m_glowTarget && color == m_glowColor && !m_glow.isNull())
        return m_glow;
    m_glowTarget = target;
    m_glowColor = color;
    // The 8-pixel pen reaches 4 pixels outside the rectangle, and the blur spreads further from
    // there. paintEvent() uses the same sum to position the image, so the two must change
    // together.
    const int margin = material::ImageEffects::blurExtent(glowSigma) + 4;
    const qreal ratio = devicePixelRatioF();
    QImage ring((target.size() + QSizeF(2 * margin, 2 * margin)).toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
    ring.setDevicePixelRatio(ratio);
    ring.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is passed on to be blurred.
        QPainter painter(&ring);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor glow = color;
        glow.setAlphaF(0.35f);
        painter.setPen(QPen(glow, 8));
        painter.drawRoundedRect(QRectF(QPointF(margin, margin), target.size()), 16, 16);
    }
    // The image holds device pixels, so the sigma is scaled too: at a ratio of 2, 6 becomes 12.
    // The ratio is then set on the result so that it is drawn at its logical size.
    m_glow = material::ImageEffects::blurred(ring, glowSigma * ratio);
    m_glow.setDevicePixelRatio(ratio);
    return m_glow;
}

// Depends on the box's size alone, so a rising bubble keeps reusing one image at different
// positions.
const QImage &MelvoraTourLayer::shadowImage(const QSize &box)
{
    if (box == m_shadowBox && !m_shadow.isNull())
        return m_shadow;
    m_shadowBox = box;
    // The shape is filled without a pen, so the blur's reach is the whole margin.
    const int margin = material::ImageEffects::blurExtent(tourShadowSigma);
    const qreal ratio = devicePixelRatioF();
    QImage shape((box + QSize(2 * margin, 2 * margin)) * ratio, QImage::Format_ARGB32_Premultiplied);
    shape.setDevicePixelRatio(ratio);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(QPointF(margin, margin), QSizeF(box)), 16, 16);
        painter.fillPath(rounded, QColor(0, 0, 0, 138));
    }
    m_shadow = material::ImageEffects::blurred(shape, tourShadowSigma * ratio);
    m_shadow.setDevicePixelRatio(ratio);
    return m_shadow;
}

// Paints from back to front: scrim, glow, ring, shadow. The bubble is a child widget and so comes
// out on top of all of them.
void MelvoraTourLayer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const material::Theme &theme = material::Theme::instance();
    QPainterPath scrim;
    scrim.addRect(QRectF(rect()));
    QPainterPath hole;
    hole.addRoundedRect(m_target, 16, 16);
    painter.fillPath(m_target.width() > 0 ? scrim.subtracted(hole) : scrim, QColor(0, 0, 0, 168));
    if (m_target.width() > 0) {
        const QColor primary = theme.color(&material::ColorScheme::primary);
        // A soft glow, then the sharp ring over it.
        const int glowMargin = material::ImageEffects::blurExtent(glowSigma) + 4;
        // The image has a margin on every side, and stepping back by it lands the blurred ring on
        // the edge of the hole.
        painter.drawImage(m_target.topLeft() - QPointF(glowMargin, glowMargin), glowImage(m_target, primary));
        painter.setPen(QPen(primary, 2));
        painter.drawPath(hole);
    }
    // The bubble's shadow follows its box and fades in with it.
    const int shadowMargin = material::ImageEffects::blurExtent(tourShadowSigma);
    // Set only now, so the scrim and the ring are at full strength from the first frame and just
    // the shadow fades.
    painter.setOpacity(m_entered);
    painter.drawImage(QPointF(m_bubble->pos()) + QPointF(-shadowMargin, tourShadowOffset - shadowMargin),
        shadowImage(m_bubble->size()));
}

// The window owns the returned layer, which shows itself on construction and deletes itself when
// the tour ends. A caller that keeps the pointer must expect it to go stale.
MelvoraTourLayer *startMelvoraTour(QWidget *context)
{
    QWidget *window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    QList<MelvoraTourStep> steps = melvoraTourSteps(window);
    if (steps.isEmpty())
        return nullptr;
    return new MelvoraTourLayer(std::move(steps), window);
}

// The open overlays are counted afresh after each wake-up, since one closing may leave another
// open. A context that has gone counts as nothing open, which ends the wait.
QCoro::Task<> untilNoModalOpen(QPointer<QWidget> context)
{
    const auto anyOpen = [context] {
        material::OverlayHost *host = context ? material::OverlayHost::of(context->window()) : nullptr;
        if (!host)
            return false;
        const QList<material::Overlay *> overlays = host->overlays();
        return std::any_of(overlays.cbegin(), overlays.cend(), [](const material::Overlay *overlay) {
            return overlay && overlay->state() != material::Overlay::State::closed;
        });
    };
    while (anyOpen()) {
        // Nothing suspends between the check in the loop condition and this line, so the context
        // and the host found there still exist.
        material::OverlayHost *host = material::OverlayHost::of(context->window());
        Completer<> changed;
        // Receiver for the three connections. It dies at the end of each round and takes them with
        // it, so they do not pile up.
        QObject watch;
        QObject::connect(
            host, &material::OverlayHost::overlaysChanged, &watch, [changed]() mutable { changed.complete(); });
        // If the host or the context is destroyed, overlaysChanged will not come any more, and
        // without these two connections the coroutine would wait forever.
        QObject::connect(host, &QObject::destroyed, &watch, [changed]() mutable { changed.complete(); });
        QObject::connect(context.data(), &QObject::destroyed, &watch, [changed]() mutable { changed.complete(); });
        co_await changed;
    }
}

QCoro::Task<> maybeStartMelvoraTour(Preferences &preferences, QPointer<QWidget> context)
{
    if (!preferences.isInit() || preferences.getBool(QString::fromLatin1(melvoraTourKey)).value_or(false))
        co_return;
    // Written before the wait, so closing the app while a dialog is up, or in the middle of the
    // tour, does not bring the offer back. If the write fails, no tour is shown.
    auto writing = preferences.setBool(QString::fromLatin1(melvoraTourKey), true);
    const bool written = co_await std::move(writing);
    if (!written || !context)
        co_return;
    // A dialog asking something (the TUN authorization, say) comes first:
    // the tour would cover its text and buttons.
    auto waiting = untilNoModalOpen(context);
    co_await std::move(waiting);
    // The page may have been destroyed during the wait, so the pointer is checked again after each
    // suspension.
    if (!context)
        co_return;
    startMelvoraTour(context.data());
}

bool melvoraTipSeen(Preferences &preferences)
{
    // Without a ready store the tip stays away, while a ready store with no value yet gives false
    // and lets it show.
    if (!preferences.isInit())
        return true;
    return preferences.getBool(QString::fromLatin1(melvoraTipKey)).value_or(false);
}

void markMelvoraTipSeen(Preferences &preferences)
{
    // Starts the write without waiting for it and drops its result.
    QCoro::connect(preferences.setBool(QString::fromLatin1(melvoraTipKey), true), &preferences, [](bool) {});
}
