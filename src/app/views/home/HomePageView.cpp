/*
 * Keeps one slot widget per built page in a map keyed by page label, and shows one of them, either
 * at once or by sliding it in beside the page it replaces. Changes of the items, the layout width
 * class and the current label arrive through container listeners and lead to toPage, which builds
 * the slot, records the shown and leaving labels and has layoutSlots place the widgets.
 * finishSlide closes a change with or without animation: it drops slots, rebuilds a stale page and
 * emits pageShown. m_shown, m_from and m_progress are what layoutSlots reads, so they must be set
 * before it runs.
 */
#include "views/home/HomePageView.h"

#include <QEvent>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <cmath>
#include <functional>

#include "models/NavigationItemsState.h"
#include "motion/Easing.h"
#include "motion/Motion.h"
#include "navigation/PageStack.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/ViewState.h"
#include "widgets/LanguageFollow.h"
#include "widgets/SmallBuilders.h"

using namespace Qt::StringLiterals;

HomePageView::HomePageView(StateContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_slide(new QVariantAnimation(this))
{
    setObjectName(u"homePageView"_s);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    m_slide->setEasingCurve(material::Easing::easeOut());
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        layoutSlots();
    });
    connect(m_slide, &QVariantAnimation::finished, this, &HomePageView::finishSlide);

    // The first page comes from direct reads and without a slide, before the listeners below are
    // registered.
    m_mobile = m_container.read(isMobileViewProvider);
    m_items = m_container.read(currentNavigationItemsStateProvider).value;
    const int index = pageIndex();
    // A label outside the layout's pages shows the first page until a known one is chosen.
    if (index >= 0)
        toPage(m_items->at(index).label, true);
    else if (!m_items.isEmpty())
        toPage(m_items->first().label, true);

    m_itemsSubscription = m_container.listen(currentNavigationItemsStateProvider, this,
        [this](const NavigationItemsState &state) { applyItems(state.value); });
    m_mobileSubscription = m_container.listen(isMobileViewProvider, this, [this](bool mobile) { applyMobile(mobile); });
    m_labelSubscription = m_container.listen(
        currentPageLabelProvider, this, [this](const std::optional<PageLabel> &previous, const PageLabel &next) {
            // A call without a previous value is no page change; the first page has been chosen
            // above.
            if (previous && *previous != next)
                toPage(next);
        });
}

HomePageView::~HomePageView() = default;

int HomePageView::indexOf(PageLabel label) const
{
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items->at(i).label == label)
            return i;
    return -1;
}

// Follows the label in the container, while shownIndex follows this view. The two differ when the
// current label is not among the items.
int HomePageView::pageIndex() const
{
    return indexOf(m_container.read(currentPageLabelProvider));
}

int HomePageView::shownIndex() const
{
    return m_shown ? indexOf(*m_shown) : -1;
}

// With a navigator the page is its bottom route, so routes opened above it are not returned. A map
// entry whose widget is gone counts as not built.
QWidget *HomePageView::pageOf(PageLabel label) const
{
    const auto found = m_slots.find(label);
    if (found == m_slots.end() || !found->second)
        return nullptr;
    QWidget *child = found->second->child();
    if (auto *navigator = qobject_cast<material::PageStack *>(child))
        return navigator->pageAt(0);
    return child;
}

material::PageStack *HomePageView::navigatorOf(PageLabel label) const
{
    const auto found = m_slots.find(label);
    if (found == m_slots.end() || !found->second)
        return nullptr;
    return qobject_cast<material::PageStack *>(found->second->child());
}

bool HomePageView::isSliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

// The index must be valid for m_items. An item without a builder still gets a slot, with null
// content in the narrow layout and an empty navigator outside it.
KeepScope *HomePageView::slotFor(int index)
{
    const NavigationItem &item = m_items->at(index);
    // The map holds guarded pointers, so an entry can remain after its widget is gone; such an
    // entry is overwritten with a new slot below.
    if (auto found = m_slots.find(item.label); found != m_slots.end() && found->second)
        return found->second;
    QWidget *content = nullptr;
    if (m_mobile) {
        // Routes the page opens go to the navigator around the shell, over the bottom bar.
        content = item.builder ? item.builder(this) : nullptr;
    } else {
        auto *navigator = new material::PageStack(this);
        navigator->setObjectName(enumName(item.label) + u"Navigator"_s);
        // Pushed first and without a transition, so the page is route 0, which pageOf and
        // followLanguage rely on.
        if (QWidget *page = item.builder ? item.builder(navigator) : nullptr)
            navigator->push(page, material::PageTransition::none);
        // Back on its first route, a page left in an earlier language is built again.
        connect(navigator, &material::PageStack::transitionFinished, this, [this] { rebuildShownIfStale(); });
        content = navigator;
    }
    auto *slot = new KeepScope(item.keep, content, this);
    slot->setObjectName(enumName(item.label) + u"Slot"_s);
    // Stays hidden until layoutSlots gives it a geometry and shows it.
    slot->hide();
    m_slots[item.label] = slot;
    return slot;
}

// Ends a running slide, makes sure the target slot exists, then either settles at once through
// finishSlide or starts a slide that reaches finishSlide when it ends.
void HomePageView::toPage(PageLabel label, bool skipAnimation)
{
    const int index = indexOf(label);
    if (index < 0)
        return;
    // Nothing happens and pageShown is not emitted when the page is already up. If its slot has
    // gone, the code goes on and builds it again.
    if (m_shown == label && m_slots.count(label) && m_slots[label])
        return;
    const std::optional<PageLabel> previous = m_shown;
    if (isSliding()) {
        // Stopping an animation before its end does not emit finished, so finishSlide is called by
        // hand. The interrupted page still gets its pageShown before the next change begins.
        m_slide->stop();
        finishSlide();
    }
    slotFor(index);
    // A slide needs a live page to move out; on the first page or after dropAllSlots there is
    // none, and the change is immediate.
    const bool previousShown = previous && m_slots.count(*previous) && m_slots[*previous];
    const int duration = material::Motion::scaled(std::chrono::milliseconds(slideMilliseconds));
    const bool animate = !skipAnimation && m_mobile && previousShown && duration > 0 && isVisible()
        && m_container.read(appSettingProvider).isAnimateToPage;
    m_shown = label;
    if (!animate) {
        finishSlide();
        return;
    }
    // From here two slots are visible. Progress 0 puts the old page at offset 0 and the new one a
    // full width away, so the first frame shows no jump.
    m_from = previous;
    m_progress = 0.0;
    layoutSlots();
    m_slide->setDuration(duration);
    m_slide->start();
}

// m_from is cleared before the layout so the page that slid out is hidden, and before the drop so
// that it may be removed. The signal comes last, when the slots have settled.
void HomePageView::finishSlide()
{
    m_from.reset();
    m_progress = 1.0;
    layoutSlots();
    dropHiddenSlots();
    rebuildShownIfStale();
    if (m_shown)
        emit pageShown(*m_shown);
}

void HomePageView::applyItems(const SharedList<NavigationItem> &items)
{
    const bool lengthChanged = items.size() != m_items.size();
    m_items = items;
    // Pages that left the layout go.
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        // The shown page keeps its slot even if its item has left, so the view does not go blank
        // before another page is chosen.
        if (indexOf(it->first) < 0 && it->first != m_shown) {
            if (it->second)
                it->second->deleteLater();
            it = m_slots.erase(it);
        } else {
            ++it;
        }
    }
    // With the same number of items no page change is made here; a new label arrives through its
    // own listener.
    if (!lengthChanged)
        return;
    // Realign on the current label, at once.
    const PageLabel current = m_container.read(currentPageLabelProvider);
    if (indexOf(current) >= 0)
        toPage(current, true);
    else if (!m_shown && !m_items.isEmpty())
        toPage(m_items->first().label, true);
}

void HomePageView::applyMobile(bool mobile)
{
    if (mobile == m_mobile)
        return;
    if (isSliding()) {
        m_slide->stop();
        finishSlide();
    }
    // Must be set before toPage below, because slotFor reads it to decide whether a page gets its
    // own navigator.
    m_mobile = mobile;
    // A page sits in a navigator of its own only outside the narrow layout, so
    // the pages are built again in the new arrangement.
    const std::optional<PageLabel> shown = m_shown;
    dropAllSlots();
    // Without a shown label toPage neither returns early nor finds a page to slide out. The order
    // of choice is the current label, then the page shown before, then the first item.
    m_shown.reset();
    const PageLabel current = m_container.read(currentPageLabelProvider);
    if (indexOf(current) >= 0)
        toPage(current, true);
    else if (shown && indexOf(*shown) >= 0)
        toPage(*shown, true);
    else if (!m_items.isEmpty())
        toPage(m_items->first().label, true);
}

void HomePageView::dropAllSlots()
{
    for (auto &[label, slot] : m_slots) {
        if (slot) {
            // Hiding works at once while deletion waits for the event loop, so a slot whose own
            // code is still running is not destroyed under it. The caller has to deal with
            // m_shown.
            slot->hide();
            slot->deleteLater();
        }
    }
    m_slots.clear();
    m_stale.clear();
}

// The loop holds an iterator into m_slots, so the callback may change m_stale but must not add or
// remove slots.
void HomePageView::forEachLiveSlot(const std::function<bool(PageLabel, KeepScope &)> &drops)
{
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        KeepScope *slot = it->second;
        if (!slot) {
            it = m_slots.erase(it);
            continue;
        }
        if (drops(it->first, *slot)) {
            // Built afresh on its next visit.
            slot->hide();
            slot->deleteLater();
            m_stale.erase(it->first);
            it = m_slots.erase(it);
            continue;
        }
        ++it;
    }
}

// Expects m_from to be cleared already, since a page still sliding out would count as hidden here.
void HomePageView::dropHiddenSlots()
{
    // Hidden pages not kept, or in an earlier language.
    forEachLiveSlot([this](PageLabel label, const KeepScope &slot) {
        return label != m_shown && (!slot.keep() || m_stale.count(label));
    });
}

// Places the slots from m_shown, m_from and m_progress. Moving to a later item at width 400 and
// progress 0.25, the new page sits at +300 and the old one at -100; moving to an earlier item, at
// -300 and +100. At rest progress is 1, so the shown page has offset 0.
void HomePageView::layoutSlots()
{
    const int w = width();
    int direction = 1;
    if (m_from && m_shown)
        direction = indexOf(*m_shown) >= indexOf(*m_from) ? 1 : -1;
    for (auto &[label, slot] : m_slots) {
        if (!slot)
            continue;
        if (label == m_shown) {
            const int offset = static_cast<int>(std::lround(direction * (1.0 - m_progress) * w));
            slot->setGeometry(rect().translated(offset, 0));
            slot->show();
            slot->raise();
        } else if (m_from && label == *m_from) {
            const int offset = static_cast<int>(std::lround(-direction * m_progress * w));
            slot->setGeometry(rect().translated(offset, 0));
            slot->show();
        } else {
            slot->hide();
        }
    }
}

void HomePageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Offsets depend on the width, so a resize in the middle of a slide keeps both pages edge to
    // edge.
    layoutSlots();
}

void HomePageView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_followLanguageLater->request();
}

void HomePageView::followLanguage()
{
    forEachLiveSlot([this](PageLabel label, const KeepScope &slot) {
        const QWidget *child = slot.child();
        const auto *navigator = qobject_cast<const material::PageStack *>(child);
        const QWidget *page = navigator ? navigator->pageAt(0) : child;
        if (LanguageFollow::followsLanguage(page))
            return false;
        // A page out of sight can go at once. The shown page and one sliding out are marked
        // instead; the latter is then dropped by dropHiddenSlots when the slide ends.
        if (label != m_shown && !(m_from && label == *m_from))
            return true;
        m_stale.insert(label);
        return false;
    });
    rebuildShownIfStale();
}

// While a slide runs or routes are open above the page, the mark is left in place, and the call
// from finishSlide or transitionFinished tries again.
void HomePageView::rebuildShownIfStale()
{
    if (!m_shown || !m_stale.count(*m_shown) || isSliding())
        return;
    const auto found = m_slots.find(*m_shown);
    if (found == m_slots.end() || !found->second) {
        // With no slot there is nothing to replace, and the next build reads the new texts anyway.
        m_stale.erase(*m_shown);
        return;
    }
    // Routes the user opened above the page stay until the user is back on it.
    if (const auto *navigator = qobject_cast<const material::PageStack *>(found->second->child());
        navigator && (navigator->depth() > 1 || navigator->isTransitioning()))
        return;
    // The builder comes from the item, so a page whose item has left cannot be rebuilt and stays
    // as it is.
    const int index = indexOf(*m_shown);
    if (index < 0)
        return;
    KeepScope *old = found->second;
    // The entry must go before slotFor runs, which would otherwise hand back the old slot. The new
    // slot starts hidden, hence the layout at the end.
    m_slots.erase(found);
    m_stale.erase(*m_shown);
    old->hide();
    old->deleteLater();
    slotFor(index);
    layoutSlots();
}
