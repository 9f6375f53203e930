/*
 * Shows queued messages one after another in a single reused bar. A message moves from the queue
 * into m_current, stays there until its exit animation has finished, and only then makes way for
 * the next. The timer, the action button and dismissCurrent all end it through hideCurrent, which
 * just starts the exit; handleAnimationFinished does the cleanup and calls showNext. The m_hiding
 * flag marks the time between those two steps.
 */
#include "overlays/Notifier.h"

#include "internal/WindowChild.h"
#include "motion/Motion.h"
#include "overlays/OverlayHost.h"
#include "overlays/Snackbar.h"

#include <QEvent>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        constexpr std::chrono::milliseconds enterDuration { 250 };
        constexpr std::chrono::milliseconds exitDuration { 150 };
        constexpr int margin = 8; // plus the bar's own shadow room
        constexpr int maxWidth = 600;
        constexpr int slide = 16;
    }

    Notifier::Notifier(QWidget *window)
        : QObject(window)
        , m_window(window)
        , m_bar(new Snackbar(window))
    {
        setObjectName(u"materialNotifier"_s);
        m_bar->hide();
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &Notifier::hideCurrent);
        connect(m_bar, &Snackbar::animationFinished, this, &Notifier::handleAnimationFinished);
        connect(m_bar, &Snackbar::progressChanged, this, &Notifier::place);
        connect(m_bar, &Snackbar::actionTriggered, this, [this] {
            if (!m_current || m_hiding)
                return;
            // Copied out first, because the end of the exit animation resets m_current and the
            // stored function with it.
            const auto action = m_current->action;
            hideCurrent();
            if (action)
                action();
        });
        window->installEventFilter(this);
    }

    Notifier *Notifier::of(QWidget *widget)
    {
        // The name must match the object name set in the constructor.
        return windowChild<Notifier>(
            widget, u"materialNotifier"_s, [](QWidget *window) { return new Notifier(window); });
    }

    void Notifier::show(const QString &text)
    {
        show(Notification { text, {}, {}, std::nullopt });
    }

    void Notifier::show(Notification notification)
    {
        m_queue.enqueue(std::move(notification));
        if (!m_current)
            showNext();
    }

    void Notifier::dismissCurrent()
    {
        if (m_current)
            hideCurrent();
    }

    void Notifier::clear()
    {
        // The queue goes first; otherwise the end of the exit animation would bring up the next
        // waiting message.
        m_queue.clear();
        dismissCurrent();
    }

    void Notifier::setBottomOffset(int offset)
    {
        m_bottomOffset = std::max(0, offset);
        place();
    }

    void Notifier::showNext()
    {
        if (m_queue.isEmpty())
            return;
        m_current = m_queue.dequeue();
        m_hiding = false;
        // The text must be set before place(), which measures the bar.
        m_bar->setMessage(m_current->text, m_current->actionText);
        place();
        m_bar->show();
        // Above the content and above any sheet or dialog, also one opened later.
        OverlayHost::of(m_window)->addNotice(m_bar);
        emit messageShown(m_current->text);
        m_bar->animate(true, Motion::scaled(enterDuration));
        const auto duration = m_current->duration.value_or(m_defaultDuration);
        // The time starts together with the enter animation, so that counts towards it. A zero or
        // negative duration hides the message almost at once rather than keeping it.
        m_timer.start(std::max<std::chrono::milliseconds>(duration, std::chrono::milliseconds(0)));
    }

    void Notifier::hideCurrent()
    {
        if (!m_current || m_hiding)
            return;
        m_hiding = true;
        m_timer.stop();
        m_bar->animate(false, Motion::scaled(exitDuration));
    }

    void Notifier::handleAnimationFinished(bool shown)
    {
        if (shown || !m_current)
            return;
        const QString text = m_current->text;
        m_current.reset();
        m_hiding = false;
        m_bar->hide();
        emit messageHidden(text);
        showNext();
    }

    // Runs on each progress step, so it also makes the bar slide. With a window 800 px high, a 48
    // px bar and no offset, y goes from 760 at t = 0 to 744 at t = 1.
    void Notifier::place()
    {
        const int available = m_window->width() - 2 * margin;
        const QSize hint = m_bar->sizeHint();
        const int w = std::max(0, std::min({ hint.width(), maxWidth, available }));
        const int h = m_bar->heightForWidth(w);
        const qreal t = std::clamp(m_bar->progress(), 0.0, 1.0);
        const int y = m_window->height() - margin - m_bottomOffset - h + qRound(slide * (1.0 - t));
        m_bar->setGeometry((m_window->width() - w) / 2, y, w, h);
    }

    bool Notifier::eventFilter(QObject *watched, QEvent *event)
    {
        // With no message there is nothing to move; showNext places the bar itself.
        if (watched == m_window && event->type() == QEvent::Resize && m_current)
            place();
        return QObject::eventFilter(watched, event);
    }
}
