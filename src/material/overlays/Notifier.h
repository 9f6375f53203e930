#pragma once

#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;

namespace material
{
    class Snackbar;

    /// One transient message.
    struct Notification
    {
        QString text;
        QString actionText; ///< empty: no action button
        std::function<void()> action; ///< runs when the action is pressed
        std::optional<std::chrono::milliseconds> duration; ///< default when absent
    };

    /// Shows short messages one at a time at the bottom of a window. Messages
    /// that arrive while one is shown wait in order; each stays for its
    /// duration (or until dismissed or its action is pressed), then the next
    /// one comes. There is one notifier per window, made on first use.
    class Notifier final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Notifier)

    public:
        static Notifier *of(QWidget *widget);

        void show(const QString &text);
        void show(Notification notification);

        /// Hides the message on screen; the next one follows.
        void dismissCurrent();
        /// Drops the waiting messages and hides the current one.
        void clear();

        bool isShowing() const { return m_current.has_value(); }
        QString currentText() const { return m_current ? m_current->text : QString(); }
        int queuedCount() const { return static_cast<int>(m_queue.size()); }

        /// How long a message stays without its own duration (4 s by default).
        void setDefaultDuration(std::chrono::milliseconds duration) { m_defaultDuration = duration; }
        /// Distance of the bar from the window's bottom edge (for bottom navigation).
        void setBottomOffset(int offset);

        Snackbar *snackbar() const { return m_bar; }

    signals:
        void messageShown(const QString &text);
        void messageHidden(const QString &text);

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        explicit Notifier(QWidget *window);

        void showNext();
        void hideCurrent();
        void handleAnimationFinished(bool shown);
        void place();

        QWidget *m_window;
        Snackbar *m_bar;
        QQueue<Notification> m_queue;
        std::optional<Notification> m_current;
        QTimer m_timer;
        std::chrono::milliseconds m_defaultDuration { 4000 };
        int m_bottomOffset = 0;
        bool m_hiding = false;
    };
}
