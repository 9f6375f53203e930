/*
 * Scope widgets that pass state or behaviour to the widgets below them, looked up through the
 * ancestors, and guards that hold back navigation. The extended flag travels by signal: a provider
 * emits on a change, and a builder attached to the nearest provider hands the value to its
 * callback. Back blocks share a counter and reach it through posted calls, not from inside the
 * show and hide events. A pop scope sets a guard on the page around it when shown, and a table
 * shared by all scopes records which one set each page's guard last.
 */
#include "widgets/Scopes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QTimer>

#include "navigation/PageStack.h"
#include "widgets/FillWith.h"

namespace
{
    // A free coroutine, so no lambda capture has to outlive the suspension.
    QCoro::Task<bool> askPopScope(QPointer<CommonPopScope> scope)
    {
        // A scope that is gone, or one without a callback, lets the page go.
        if (!scope || !scope->onPop())
            co_return true;
        // This is a copy held in the coroutine frame, so the callable and its captures stay alive
        // across the suspension even when the scope is deleted meanwhile.
        const auto onPop = scope->onPop();
        auto ask = onPop();
        const bool allowed = co_await std::move(ask);
        co_return allowed;
    }

    /// The scope whose guard each page carries now: a scope on its way out
    /// must not clear the guard that a newer one installed.
    QHash<const QWidget *, const CommonPopScope *> &popScopeOwners()
    {
        static QHash<const QWidget *, const CommonPopScope *> owners;
        return owners;
    }
}

CommonScaffoldBackActionProvider::CommonScaffoldBackActionProvider(std::function<void()> backAction, QWidget *parent)
    : QWidget(parent)
    , m_backAction(std::move(backAction))
{
}

void CommonScaffoldBackActionProvider::setChild(QWidget *child)
{
    fillWith(this, child);
}

CommonScaffoldBackActionProvider *CommonScaffoldBackActionProvider::of(const QWidget *widget)
{
    return nearestAncestor<CommonScaffoldBackActionProvider>(widget);
}

CommonScaffoldFabExtendedProvider::CommonScaffoldFabExtendedProvider(QWidget *parent)
    : QWidget(parent)
{
}

void CommonScaffoldFabExtendedProvider::setChild(QWidget *child)
{
    fillWith(this, child);
}

void CommonScaffoldFabExtendedProvider::setFabExtended(bool extended)
{
    if (m_extended == extended)
        return;
    m_extended = extended;
    Q_EMIT fabExtendedChanged(extended);
}

CommonScaffoldFabExtendedProvider *CommonScaffoldFabExtendedProvider::of(const QWidget *widget)
{
    return nearestAncestor<CommonScaffoldFabExtendedProvider>(widget);
}

FloatingActionButtonExtendedBuilder::FloatingActionButtonExtendedBuilder(
    QWidget *widget, std::function<void(bool)> builder)
    : QObject(widget)
    , m_widget(widget)
    , m_builder(std::move(builder))
{
    widget->installEventFilter(this);
    attach();
}

bool FloatingActionButtonExtendedBuilder::eventFilter(QObject *watched, QEvent *event)
{
    // Show is checked as well because moving an ancestor sends this widget no ParentChange of its
    // own.
    if (watched == m_widget && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show))
        attach();
    return QObject::eventFilter(watched, event);
}

void FloatingActionButtonExtendedBuilder::attach()
{
    auto *provider = CommonScaffoldFabExtendedProvider::of(m_widget);
    // The old connection goes first, so a provider left behind no longer drives the callback.
    if (provider != m_provider || !m_built) {
        QObject::disconnect(m_connection);
        m_provider = provider;
        if (provider) {
            m_connection = connect(provider, &CommonScaffoldFabExtendedProvider::fabExtendedChanged, this,
                &FloatingActionButtonExtendedBuilder::apply);
        }
    }
    apply(provider ? provider->fabExtended() : true);
}

void FloatingActionButtonExtendedBuilder::apply(bool extended)
{
    // The first call gets through even when its value equals the initial m_extended; without
    // m_built a first value of true would never reach the builder.
    if (m_built && extended == m_extended)
        return;
    m_built = true;
    m_extended = extended;
    if (m_builder)
        m_builder(extended);
}

BackBlockCounter::BackBlockCounter(Setter setBlocked)
    : m_setBlocked(std::move(setBlocked))
{
}

void BackBlockCounter::hold()
{
    // Only the steps 0 to 1 and 1 to 0 reach the setter: after two holds, the first release leaves
    // one holder and the flag stays on.
    if (++m_holders == 1 && m_setBlocked)
        m_setBlocked(true);
}

void BackBlockCounter::release()
{
    // A release without a holder is dropped, so the count never falls below zero.
    if (m_holders == 0)
        return;
    if (--m_holders == 0 && m_setBlocked)
        m_setBlocked(false);
}

SystemBackBlock::SystemBackBlock(std::shared_ptr<BackBlockCounter> counter, QWidget *parent)
    : QWidget(parent)
    , m_counter(std::move(counter))
{
}

SystemBackBlock::~SystemBackBlock()
{
    // A block destroyed while still holding gives its hold back; after a hide m_blocked is false,
    // so nothing is released twice.
    if (m_blocked)
        post(false);
}

void SystemBackBlock::setChild(QWidget *child)
{
    fillWith(this, child);
}

void SystemBackBlock::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Repeated show events count as one hold, which keeps holds and releases paired.
    if (!m_blocked) {
        m_blocked = true;
        post(true);
    }
}

void SystemBackBlock::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_blocked) {
        m_blocked = false;
        post(false);
    }
}

void SystemBackBlock::post(bool blocked)
{
    if (!m_counter)
        return;
    // After the frame; the counter is shared, so it outlives this widget.
    QTimer::singleShot(0, QCoreApplication::instance(), [counter = m_counter, blocked] {
        if (blocked)
            counter->hold();
        else
            counter->release();
    });
}

CommonPopScope::CommonPopScope(OnPop onPop, QWidget *parent)
    : QWidget(parent)
    , m_onPop(std::move(onPop))
{
}

CommonPopScope::~CommonPopScope()
{
    auto &owners = popScopeOwners();
    // A scope shown under one page and later under another has two entries, so the table is
    // searched by value.
    for (auto it = owners.begin(); it != owners.end();) {
        if (it.value() != this) {
            ++it;
            continue;
        }
        if (m_page && it.key() == m_page.data()) {
            if (auto *stack = material::PageStack::of(m_page))
                stack->setPopGuard(m_page, {});
        }
        it = owners.erase(it);
    }
}

void CommonPopScope::setChild(QWidget *child)
{
    fillWith(this, child);
}

void CommonPopScope::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    install();
}

void CommonPopScope::install()
{
    auto *stack = material::PageStack::of(this);
    if (!stack)
        return;
    for (int i = stack->depth() - 1; i >= 0; --i) {
        QWidget *page = stack->pageAt(i);
        if (page && (page == this || page->isAncestorOf(this))) {
            m_page = page;
            // Replaces the entry of an earlier scope on this page, whose destructor then finds
            // nothing of its own and leaves the new guard alone.
            popScopeOwners().insert(page, this);
            QPointer<CommonPopScope> self(this);
            // The guard holds only a weak pointer; if it outlives the scope, askPopScope answers
            // true.
            stack->setPopGuard(page, [self] { return askPopScope(self); });
            return;
        }
    }
}
