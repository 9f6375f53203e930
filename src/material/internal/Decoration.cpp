/*
 * Keeps a painting widget, the view, aligned with a target inside one of the target's ancestors,
 * the host. Activation runs attach(), which finds the host, installs this object as event filter
 * on it and on the ancestors in between, and then places, stacks and shows the view. From there
 * eventFilter() answers moves, resizes, visibility, stacking and parent changes with sync(),
 * restack() or another attach(). Deactivation removes those filters and hides the view, which is
 * kept for the next activation.
 */
#include "internal/Decoration.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace material
{
    namespace
    {
        constexpr char hostProperty[] = "materialDecorationHost";

        class DecorationView final : public QWidget
        {
        public:
            DecorationView(QWidget *host, const Decoration::Painter &painter)
                : QWidget(host)
                , m_painter(painter)
            {
                setAttribute(Qt::WA_TransparentForMouseEvents);
                setFocusPolicy(Qt::NoFocus);
            }

            void setOrigin(QPoint origin) { m_origin = origin; }

        protected:
            void paintEvent(QPaintEvent *) override
            {
                QPainter p(this);
                // The view starts left of and above the target by the reach, while the painter
                // expects target coordinates. With a reach of 8 on both sides, the painter's (0,
                // 0) lands on (8, 8) of the view.
                p.translate(m_origin);
                m_painter(p);
            }

        private:
            // Refers to the decoration's own member, so the view must not outlive the decoration;
            // ~Decoration() deletes it.
            const Decoration::Painter &m_painter;
            QPoint m_origin;
        };

        // A widget without a parent is a window and so counts as a host. That ends the climb in
        // attach() before it could reach a null parent.
        bool isHost(const QWidget *widget)
        {
            if (widget->isWindow() || widget->property(hostProperty).toBool())
                return true;
            const auto *area = qobject_cast<const QAbstractScrollArea *>(widget->parentWidget());
            return area && area->viewport() == widget;
        }
    }

    Decoration::Decoration(QWidget *target, const QMargins &reach, Painter painter)
        : QObject(target)
        , m_target(target)
        , m_reach(reach)
        , m_painter(std::move(painter))
    {
        // Stays for the decoration's lifetime: the target's own filter list must
        // not change while one of its events is being delivered.
        target->installEventFilter(this);
    }

    Decoration::~Decoration()
    {
        // The view is a child of the host, not of this object, so it has to be deleted here. If
        // the host was destroyed first, the guarded pointer is already null and the delete does
        // nothing.
        detach();
        delete m_view.data();
    }

    void Decoration::markHost(QWidget *widget)
    {
        widget->setProperty(hostProperty, true);
    }

    void Decoration::setActive(bool active)
    {
        if (m_active == active)
            return;
        m_active = active;
        if (active)
            attach();
        else
            detach();
    }

    void Decoration::update()
    {
        if (m_view && m_view->isVisible())
            m_view->update();
    }

    void Decoration::attach()
    {
        QList<QPointer<QWidget>> chain;
        QWidget *host = nullptr;
        if (!m_target->isWindow()) {
            QWidget *branch = m_target;
            // Collects the ancestors strictly between target and host, innermost first. For host >
            // page > row > target the chain is row, page, and its last entry is the host's direct
            // child. A target placed directly in the host leaves the chain empty.
            while (!isHost(branch->parentWidget())) {
                branch = branch->parentWidget();
                chain.append(branch);
            }
            host = branch->parentWidget();
        }
        // Only filters that change are touched: this may run while one of the
        // ancestors delivers its parent change.
        for (const auto &w : std::as_const(m_chain)) {
            if (w && !chain.contains(w))
                w->removeEventFilter(this);
        }
        for (const auto &w : std::as_const(chain)) {
            if (!m_chain.contains(w))
                w->installEventFilter(this);
        }
        m_chain = chain;
        // A host that is a window may be a container not placed yet; when it
        // gets a parent, the host changes.
        if (m_host != host) {
            // The old host may now be one of the ancestors watched above (a
            // container that was placed later): it keeps its filter then.
            if (m_host && !chain.contains(m_host))
                m_host->removeEventFilter(this);
            if (host)
                host->installEventFilter(this);
        }
        m_host = host;
        if (!host) {
            // Not placed yet; the target's parent change brings it here again.
            if (m_view)
                m_view->hide();
            return;
        }
        if (!m_view)
            m_view = new DecorationView(host, m_painter);
        else if (m_view->parentWidget() != host)
            m_view->setParent(host);
        sync();
        restack();
        // A newly created child of a shown host and a reparented widget both start hidden, so
        // visibility is set explicitly, after geometry and stacking are right. Asking relative to
        // the host gives the correct answer even while the host itself is hidden.
        m_view->setVisible(m_target->isVisibleTo(host));
    }

    void Decoration::detach()
    {
        // Ancestors may have been destroyed since attach(); their guarded pointers are then null
        // and are skipped.
        for (const auto &w : std::as_const(m_chain)) {
            if (w)
                w->removeEventFilter(this);
        }
        m_chain.clear();
        if (m_host)
            m_host->removeEventFilter(this);
        m_host = nullptr;
        if (m_view)
            m_view->hide();
    }

    void Decoration::sync()
    {
        if (!m_view || !m_host)
            return;
        // A target of 100 × 40 at (20, 10) in the host, with a reach of 8 on every side, gives a
        // view of 116 × 56 at (12, 2).
        const QRect target(m_target->mapTo(m_host, QPoint(0, 0)), m_target->size());
        static_cast<DecorationView *>(m_view.data())->setOrigin(QPoint(m_reach.left(), m_reach.top()));
        m_view->setGeometry(target.marginsAdded(m_reach));
    }

    void Decoration::restack()
    {
        if (!m_view || !m_host)
            return;
        // Just above the branch that holds the target, under everything the
        // host stacks above that branch.
        QWidget *branch = m_chain.isEmpty() ? m_target : m_chain.last().data();
        const QObjectList &siblings = m_host->children();
        // Qt keeps sibling widgets in this list from bottom to top, so the first other widget
        // found after the branch is the one the view must go under. The view itself is skipped, as
        // it usually sits there already from an earlier call.
        qsizetype i = siblings.indexOf(branch);
        if (i < 0)
            return;
        for (++i; i < siblings.size(); ++i) {
            auto *next = qobject_cast<QWidget *>(siblings.at(i));
            if (next && next != m_view && !next->isWindow()) {
                m_view->stackUnder(next);
                return;
            }
        }
        // Nothing is stacked above the branch, so the top is the right place.
        m_view->raise();
    }

    bool Decoration::eventFilter(QObject *watched, QEvent *event)
    {
        // The filter on the target stays installed while the decoration is inactive, so its events
        // still arrive here.
        if (!m_active)
            return false;
        switch (event->type()) {
        case QEvent::Move:
            // The view is a child of the host and moves along with it; only a move of the target
            // or of an ancestor in between changes the target's position within the host.
            if (watched != m_host)
                sync();
            break;
        case QEvent::Resize:
            if (watched == m_target)
                sync();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            if (watched == m_target && m_view && m_host)
                m_view->setVisible(m_target->isVisibleTo(m_host));
            break;
        case QEvent::ZOrderChange:
            // The view is a sibling of the branch only, so stacking changes deeper inside do not
            // concern it.
            if (watched == (m_chain.isEmpty() ? m_target : m_chain.last().data()))
                restack();
            break;
        case QEvent::ParentChange:
            attach();
            break;
        default:
            break;
        }
        // Events are only observed; returning true would keep them from the watched widget.
        return false;
    }
}
