/*
 * Keeps a stacked layout in step with two providers, the navigation items and the current page
 * label. Both listeners end in showPage(), which builds a navigator on first need, raises it and
 * drops the one just left if its item is not kept. The items are subscribed first, because
 * showPage() looks up the builder in m_items.
 */
#include "views/shell/PageHost.h"

#include <QStackedLayout>

#include "models/NavigationItemsState.h"
#include "navigation/PageStack.h"
#include "providers/RuntimeState.h"
#include "providers/ViewState.h"

using namespace Qt::StringLiterals;

PageHost::PageHost(StateContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_layout(new QStackedLayout(this))
    , m_empty(new QWidget(this))
{
    setObjectName(u"pageHost"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_empty);
    m_itemsSubscription = m_container.listen(
        navigationItemsStateProvider, this,
        [this](const NavigationItemsState &state) {
            m_items = state.value;
            showPage(m_container.read(currentPageLabelProvider));
        },
        StateListen::fireImmediately);
    m_pageSubscription = m_container.listen(
        currentPageLabelProvider, this, [this](PageLabel label) { showPage(label); }, StateListen::fireImmediately);
}

PageHost::~PageHost() = default;

material::PageStack *PageHost::navigatorOf(PageLabel label) const
{
    const auto found = m_navigators.find(label);
    return found == m_navigators.end() ? nullptr : found->second.data();
}

const NavigationItem *PageHost::itemFor(PageLabel label) const
{
    for (const NavigationItem &item : m_items)
        if (item.label == label)
            return &item;
    return nullptr;
}

void PageHost::showPage(PageLabel label)
{
    const PageLabel previous = m_current;
    m_current = label;
    const NavigationItem *item = itemFor(label);
    material::PageStack *navigator = navigatorOf(label);
    // A navigator already built is reused, even when a new item list brings another builder for
    // its label.
    if (!navigator && item && item->builder) {
        navigator = new material::PageStack(this);
        navigator->setObjectName(enumName(label) + u"Navigator"_s);
        if (QWidget *page = item->builder(navigator))
            navigator->push(page, material::PageTransition::none);
        m_layout->addWidget(navigator);
        m_navigators[label] = navigator;
    }
    // A label with no navigator shows the blank widget; nothing is recorded for it, so a later
    // call tries to build again.
    m_layout->setCurrentWidget(navigator ? static_cast<QWidget *>(navigator) : m_empty);
    // A change of items shows the same label again; without this test, a page that is not kept
    // would be dropped while on view.
    if (previous != label) {
        // A page that is not kept starts afresh on its next visit.
        const NavigationItem *left = itemFor(previous);
        if (left && !left->keep) {
            if (material::PageStack *old = navigatorOf(previous)) {
                m_layout->removeWidget(old);
                old->deleteLater();
            }
            // The entry goes at once, though the widget is deleted later from the event loop, so
            // the next visit builds a new navigator.
            m_navigators.erase(previous);
        }
    }
    emit pageShown(label);
}
