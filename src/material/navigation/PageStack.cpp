/*
 * Keeps a list of page entries in step with a stacked layout and animates changes between pages.
 * Pushes, pops and replacements first finish a running transition, then change the entries and
 * call showTop, which takes snapshots of the old and new page and hands them to the transition
 * layer. A variant animation drives that layer from 0 to 1. Each entry carries the completer for
 * its page's result, which is completed when the entry leaves. A leaving page must live until
 * showTop has grabbed it, so deletion comes last.
 */
#include "navigation/PageStack.h"

#include "internal/Decoration.h"
#include "motion/Motion.h"
#include "navigation/PageTransitionLayer.h"

#include <QKeySequence>
#include <QLayout>
#include <QMouseEvent>
#include <QShortcut>
#include <QStackedLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace material
{
    PageStack::PageStack(QWidget *parent)
        : QWidget(parent)
        , m_layout(new QStackedLayout(this))
        , m_layer(new PageTransitionLayer(this))
        , m_animation(new QVariantAnimation(this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        connect(m_animation, &QVariantAnimation::valueChanged, m_layer,
            [this](const QVariant &value) { m_layer->setProgress(value.toReal()); });
        // At a natural end the animation has already stopped, so finishTransition recognises this
        // case by the layer still being visible.
        connect(m_animation, &QVariantAnimation::finished, this, &PageStack::finishTransition);

        // Back navigation from the keyboard; pages inside overlays never see it
        // because the overlay holds the focus.
        for (const QKeySequence &key : { QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Back) }) {
            auto *shortcut = new QShortcut(key, this);
            // Limits the shortcut to focus inside this stack, so stacks side by side don't answer
            // for each other.
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this] { maybePop(); });
        }
    }

    PageStack::~PageStack()
    {
        // Whoever still waits for a page learns that it went away without a result.
        for (const auto &entry : std::as_const(m_entries)) {
            // Child pages are deleted by the QWidget destructor, after this class's members are
            // gone; a connected handlePageDestroyed would then touch a dead list.
            if (entry->page)
                disconnect(entry->page, nullptr, this, nullptr);
            entry->result.complete(QVariant());
        }
    }

    PageStack *PageStack::of(const QWidget *widget)
    {
        // The search starts at the parent, so passing a stack finds the one around it, not itself.
        for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
            if (auto *stack = qobject_cast<PageStack *>(w))
                return stack;
        }
        return nullptr;
    }

    QCoro::Task<QVariant> PageStack::push(QWidget *page, PageTransition transition)
    {
        return pushEntry(page, QString(), transition).task();
    }

    QCoro::Task<QVariant> PageStack::push(QWidget *page, PageTransition transition, std::chrono::milliseconds duration)
    {
        return pushEntry(page, QString(), transition, duration).task();
    }

    void PageStack::push(
        QWidget *page, QObject *context, std::function<void(const QVariant &)> onResult, PageTransition transition)
    {
        pushEntry(page, QString(), transition).then(context, std::move(onResult));
    }

    void PageStack::registerRoute(const QString &name, RouteBuilder builder)
    {
        m_routes.insert(name, std::move(builder));
    }

    tl::expected<QCoro::Task<QVariant>, QString> PageStack::pushNamed(
        const QString &name, const QVariant &arguments, PageTransition transition)
    {
        const auto it = m_routes.constFind(name);
        // Both errors return before pushEntry, so a running transition and the entries stay
        // untouched.
        if (it == m_routes.constEnd())
            return tl::unexpected(u"No route named \"%1\"."_s.arg(name));
        QWidget *page = (*it)(arguments);
        if (!page)
            return tl::unexpected(u"The route \"%1\" built no page."_s.arg(name));
        return pushEntry(page, name, transition).task();
    }

    Completer<QVariant> PageStack::pushEntry(QWidget *page, const QString &route, PageTransition transition,
        std::optional<std::chrono::milliseconds> duration)
    {
        Completer<QVariant> outcome;
        if (!page || indexOf(page) >= 0) {
            // Nothing to show, or the page is already here: answer at once.
            outcome.complete(QVariant());
            return outcome;
        }
        // Must come before the new snapshots are taken, so two transitions never share the layer.
        finishTransition();
        // Read before addEntry, because currentPage() is simply the last entry's page.
        QWidget *previous = currentPage();
        const std::shared_ptr<Entry> entry = addEntry(page, transition);
        entry->route = route;
        entry->duration = duration;
        entry->result = outcome;
        // The first page has nothing to replace on screen and so appears without animation.
        showTop(previous, previous ? transition : PageTransition::none, true, duration);
        return outcome;
    }

    std::shared_ptr<PageStack::Entry> PageStack::addEntry(QWidget *page, PageTransition transition)
    {
        auto entry = std::make_shared<Entry>();
        entry->page = page;
        entry->pageAddress = page;
        entry->transition = transition;
        m_entries.append(entry);
        // Shadows and focus rings stay on the page, so its snapshots show them.
        Decoration::markHost(page);
        m_layout->addWidget(page);
        connect(page, &QObject::destroyed, this, &PageStack::handlePageDestroyed);
        return entry;
    }

    QCoro::Task<QVariant> PageStack::replace(QWidget *page, const QVariant &result, PageTransition transition)
    {
        // push handles these cases: it answers a null or duplicate page at once and adds a first
        // page to an empty stack. The result argument goes unused here.
        if (!page || indexOf(page) >= 0 || m_entries.isEmpty())
            return push(page, transition);
        finishTransition();
        QWidget *previous = currentPage();
        // The old entry leaves the list but stays alive through this pointer, so its page can
        // still be grabbed and its result completed below.
        auto old = m_entries.takeLast();
        const std::shared_ptr<Entry> entry = addEntry(page, transition);
        showTop(previous, transition, true);
        // Cleanup waits until showTop has taken the old page's snapshot. Disconnecting keeps the
        // later deletion from reaching handlePageDestroyed.
        if (old->page) {
            disconnect(old->page, nullptr, this, nullptr);
            m_layout->removeWidget(old->page);
            old->page->hide();
            old->page->deleteLater();
        }
        old->result.complete(result);
        return entry->result.task();
    }

    bool PageStack::pop(const QVariant &result)
    {
        if (!canPop())
            return false;
        finishTransition();
        QWidget *previous = currentPage();
        // Copied before removeEntry drops the entry. The page leaves the way it came: one pushed
        // with a fade of 200 ms also fades back in 200 ms.
        const PageTransition transition = m_entries.last()->transition;
        const auto duration = m_entries.last()->duration;
        // Switching first means the layout doesn't have to choose a new current widget when the
        // top one is removed.
        if (QWidget *below = m_entries.at(m_entries.size() - 2)->page)
            m_layout->setCurrentWidget(below);
        removeEntry(m_entries.size() - 1, result);
        showTop(previous, transition, false, duration);
        // Deferred deletion, after showTop has grabbed the page. It is no longer in the layout but
        // is still a child widget.
        if (previous)
            previous->deleteLater();
        return true;
    }

    void PageStack::popToFirst()
    {
        // Guards are not consulted here or in pop(); maybePop() is the path that asks them.
        if (!canPop())
            return;
        finishTransition();
        QWidget *previous = currentPage();
        // Make the first page current before removing the others, so the pages
        // in between never become current (and shown) on the way.
        if (QWidget *first = m_entries.first()->page)
            m_layout->setCurrentWidget(first);
        while (m_entries.size() > 1) {
            QWidget *page = m_entries.last()->page;
            removeEntry(m_entries.size() - 1, QVariant());
            // The visible page is spared in the loop because showTop still needs it for the
            // snapshot. With pages A, B, C, page B is deleted here and C after the slide has
            // begun.
            if (page && page != previous)
                page->deleteLater();
        }
        showTop(previous, PageTransition::slide, false);
        if (previous)
            previous->deleteLater();
    }

    // The result is taken by value because the coroutine may suspend, and a reference could
    // outlive the caller's object.
    QCoro::Task<bool> PageStack::maybePop(QVariant result)
    {
        if (!canPop())
            co_return false;
        // Shared ownership keeps the entry valid across the await, even if its page leaves the
        // stack meanwhile.
        const std::shared_ptr<Entry> entry = m_entries.last();
        if (entry->guard) {
            // A second back press while the guard is still deciding is refused instead of asking
            // again.
            if (entry->guardPending)
                co_return false;
            QPointer<PageStack> self(this);
            entry->guardPending = true;
            // The named local keeps the guard's task alive until the await is over.
            auto decision = entry->guard();
            const bool allowed = co_await decision;
            entry->guardPending = false;
            // The page may have left (or the stack gone) while the guard was asked.
            if (!self || !allowed || m_entries.isEmpty() || m_entries.last() != entry || !canPop())
                co_return false;
        }
        co_return pop(result);
    }

    void PageStack::setPopGuard(QWidget *page, PopGuard guard)
    {
        const qsizetype index = indexOf(page);
        // A page that is not in the stack is ignored silently.
        if (index >= 0)
            m_entries[index]->guard = std::move(guard);
    }

    QWidget *PageStack::currentPage() const
    {
        return m_entries.isEmpty() ? nullptr : m_entries.last()->page.data();
    }

    QWidget *PageStack::pageAt(int index) const
    {
        return index >= 0 && index < m_entries.size() ? m_entries[index]->page.data() : nullptr;
    }

    QString PageStack::routeName(const QWidget *page) const
    {
        const qsizetype index = indexOf(page);
        return index >= 0 ? m_entries[index]->route : QString();
    }

    bool PageStack::isTransitioning() const
    {
        return m_animation->state() == QAbstractAnimation::Running;
    }

    void PageStack::mousePressEvent(QMouseEvent *event)
    {
        // The mouse's back button reaches here when no page widget took it.
        if (event->button() == Qt::BackButton && canPop()) {
            event->accept();
            // The task can be dropped: a QCoro coroutine starts at the call and carries on without
            // being awaited.
            maybePop();
            return;
        }
        QWidget::mousePressEvent(event);
    }

    void PageStack::resizeEvent(QResizeEvent *event)
    {
        QWidget::resizeEvent(event);
        // A resize mid-transition would show stale snapshots; jump to the end.
        finishTransition();
    }

    void PageStack::removeEntry(qsizetype index, const QVariant &result)
    {
        // Takes the entry out and completes its result, but leaves deleting the page to the
        // caller, which may still need it for a snapshot.
        const std::shared_ptr<Entry> entry = m_entries.takeAt(index);
        if (entry->page) {
            disconnect(entry->page, nullptr, this, nullptr);
            m_layout->removeWidget(entry->page);
        }
        entry->result.complete(result);
    }

    // Brings the last entry's page to the front, with or without animation. The order matters:
    // grab the old page while it is still shown, switch the layout, announce the new page, then
    // lay out and grab the new one. Without animation transitionFinished follows at once, so
    // listeners hear it in both cases.
    void PageStack::showTop(
        QWidget *previous, PageTransition transition, bool forward, std::optional<std::chrono::milliseconds> length)
    {
        QWidget *top = currentPage();
        // A length given for the page wins over the stack's default. With a duration scale of 0,
        // 350 ms becomes 0 and the change is immediate.
        const int duration = Motion::scaled(length.value_or(m_duration));
        // Snapshots need two different pages and a visible stack with an area; otherwise the
        // switch is made directly.
        const bool animate = transition != PageTransition::none && duration > 0 && previous && top && previous != top
            && isVisible() && width() > 0 && height() > 0;
        QPixmap from;
        if (animate) {
            previous->setGeometry(rect());
            from = previous->grab();
        }
        if (top) {
            m_layout->setCurrentWidget(top);
            top->show();
        }
        if (previous && previous != top)
            previous->hide();
        if (top)
            emit currentPageChanged(top);
        if (!animate) {
            emit transitionFinished();
            return;
        }
        top->setGeometry(rect());
        // A page just shown may not have had its layout pass yet; activating it now puts its
        // children in place for the snapshot.
        if (top->layout())
            top->layout()->activate();
        const QPixmap to = top->grab();
        m_layer->begin(from, to, transition, forward);
        m_animation->setDuration(duration);
        m_animation->start();
    }

    // Handles three states: a running animation is cut short, one that has just ended has its
    // layer closed, and an idle stack returns without emitting anything. That makes it harmless to
    // call before each change.
    void PageStack::finishTransition()
    {
        if (m_animation->state() == QAbstractAnimation::Running) {
            // Stopping does not emit finished(); wrap up here instead.
            m_animation->stop();
        } else if (!m_layer->isVisible()) {
            return;
        }
        m_layer->end();
        emit transitionFinished();
    }

    void PageStack::handlePageDestroyed(QObject *page)
    {
        // By the time destroyed() is emitted the QPointer is already null, so the lookup relies on
        // the stored address.
        const qsizetype index = indexOf(page);
        if (index < 0)
            return;
        const bool wasTop = index == m_entries.size() - 1;
        const std::shared_ptr<Entry> entry = m_entries.takeAt(index);
        entry->result.complete(QVariant());
        // Losing a covered page changes nothing on screen. Losing the top one reveals the page
        // below, without animation because there is no old page left to grab.
        if (wasTop) {
            finishTransition();
            showTop(nullptr, PageTransition::none, false);
        }
    }

    qsizetype PageStack::indexOf(const QObject *page) const
    {
        // A null page matches no entry, which lets callers pass one without a check of their own.
        if (!page)
            return -1;
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            // Compare addresses: a page being destroyed is no longer a QWidget.
            if (m_entries[i]->pageAddress == page)
                return i;
        }
        return -1;
    }
}
