/*
 * Holds what the live lists share: the row list setup, the scroll handling and the buttons. The
 * follower works in two steps around a model change: aboutToChange measures the position, then
 * changed either restores it or starts the way to the newest row. AutoScrollButton only displays
 * the state given to setOn; a press runs the owner's callback, which has to answer with setOn.
 */
#include "views/connections/LiveListSupport.h"

#include <QAbstractItemView>
#include <QListView>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include "controls/IconButton.h"
#include "motion/Easing.h"
#include "motion/Motion.h"
#include "theme/Icons.h"
#include "widgets/Effects.h"
#include "widgets/FillWith.h"
#include "widgets/Transitions.h"
#include "widgets/UserScrollWatcher.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

void setUpRowList(QListView *list, QAbstractItemModel *model, QAbstractItemDelegate *delegate)
{
    list->setModel(model);
    list->setItemDelegate(delegate);
    // The view then takes one row's size for all, so the delegate must give every row the same
    // height.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMouseTracking(true);
    list->viewport()->setAttribute(Qt::WA_Hover);
    applyCommonScrollBar(list);
}

NewestFollower::NewestFollower(QAbstractItemView *view, std::function<void()> onManualScroll)
    : QObject(view)
    , m_view(view)
    , m_animation(new QVariantAnimation(this))
{
    auto *watcher = new UserScrollWatcher(view);
    connect(watcher, &UserScrollWatcher::userScrolled, this, [this, onManualScroll = std::move(onManualScroll)] {
        // Stopped first, as a running animation would keep moving the bar against the user's hand.
        m_animation->stop();
        if (onManualScroll)
            onManualScroll();
    });
    m_animation->setEasingCurve(material::Easing::easeOut());
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_view)
            m_view->verticalScrollBar()->setValue(value.toInt());
    });
}

bool NewestFollower::isScrolling() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void NewestFollower::aboutToChange()
{
    const QScrollBar *bar = m_view->verticalScrollBar();
    // New rows come in on top, so the distance to the bottom stays the same for the rows in view.
    // With a maximum of 1000 and a value of 300 it is 700; once 150 pixels are added on top,
    // changed sets 1150 - 700 = 450.
    m_distanceFromOldest = bar->maximum() - bar->value();
}

void NewestFollower::changed(bool itemsChanged, bool follow)
{
    const bool wasFollowing = m_follow;
    m_follow = follow;
    if (!m_view)
        return;
    if (itemsChanged) {
        // The new range now, so the position can be kept or moved at once.
        m_view->doItemsLayout();
        QScrollBar *bar = m_view->verticalScrollBar();
        if (!follow)
            bar->setValue(bar->maximum() - m_distanceFromOldest);
    }
    // Switching following on scrolls even without new rows; a repeated call with nothing changed
    // does not restart the animation.
    if (follow && (itemsChanged || !wasFollowing))
        toNewest();
}

void NewestFollower::toNewest()
{
    // After the frame, once the rows have their places.
    QTimer::singleShot(0, this, [this] {
        // Checked again because following may have been switched off, or the view destroyed, since
        // the timer was set.
        if (!m_view || !m_follow)
            return;
        QScrollBar *bar = m_view->verticalScrollBar();
        m_animation->stop();
        const int ms = material::Motion::scaled(200ms);
        // Already at the top, or with a duration scaled down to nothing, the bar is set directly.
        if (bar->value() == bar->minimum() || ms <= 0) {
            bar->setValue(bar->minimum());
            return;
        }
        m_animation->setStartValue(bar->value());
        m_animation->setEndValue(bar->minimum());
        m_animation->setDuration(ms);
        m_animation->start();
    });
}

AutoScrollButton::AutoScrollButton(bool on, std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent)
    , m_box(new FadeRotationScaleBox(Qt::AlignCenter, this))
    , m_onPressed(std::move(onPressed))
    , m_on(on)
{
    setObjectName(u"autoScrollButton"_s);
    fillWith(this, m_box);
    setFixedSize(56, 56);
    showButton();
}

QWidget *AutoScrollButton::button() const
{
    return m_box->child();
}

// The button is created without a parent, so the caller has to place it. `onClicked` must not be
// empty, since it is called without a check.
material::IconButton *appBarButton(quint32 legacyCodePoint, material::Icon fallback, const QString &objectName,
    QObject *context, std::function<void()> onClicked)
{
    auto *button = new material::IconButton(material::Icons::fromLegacyCodePoint(legacyCodePoint).value_or(fallback));
    button->setObjectName(objectName);
    QObject::connect(button, &QAbstractButton::clicked, context, [onClicked = std::move(onClicked)] { onClicked(); });
    return button;
}

void AutoScrollButton::setOn(bool on)
{
    // The page calls this on every rebuild; without the return each redraw would create a new
    // button.
    if (on == m_on)
        return;
    m_on = on;
    showButton();
}

void AutoScrollButton::showButton()
{
    const material::Icon icon = m_on
        ? material::Icons::fromLegacyCodePoint(0xE0E1).value_or(material::Icon::block)
        : material::Icons::fromLegacyCodePoint(0xE69D).value_or(material::Icon::verticalAlignBottom);
    auto *button = new material::IconButton(icon, material::IconButtonVariant::filled);
    button->setObjectName(m_on ? u"autoScrollOnButton"_s : u"autoScrollOffButton"_s);
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    m_box->setChild(button, m_on ? u"on"_s : u"off"_s);
}
