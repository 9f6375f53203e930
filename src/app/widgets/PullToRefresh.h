#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>

#include <QCoroTask>

#include <functional>

class QAbstractScrollArea;
class QMouseEvent;
class QWheelEvent;
class QWidget;

/// Pull to refresh on a scrolling list, in its desktop form: a press-and-drag
/// down, or a wheel or touchpad scroll past the top, beyond `threshold`
/// shows the refresh ring at the top of the list and runs the refresh; the
/// ring stays until the refresh has ended. A pull that starts on a button or
/// a card takes the press away from it, so a pull never clicks. A list too
/// short to scroll counts as at its top.
class PullToRefresh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PullToRefresh)

public:
    using Refresh = std::function<QCoro::Task<>()>;

    /// How far a pull goes before it refreshes, in logical pixels.
    static constexpr qreal threshold = 72;
    /// What one notch of a mouse wheel past the top counts for.
    static constexpr qreal wheelNotch = 30;
    /// Wheel scrolling past the top adds up while notches follow each other
    /// within this time; after a pause the pull starts again from nothing.
    static constexpr int wheelPauseMs = 300;

    /// Attaches to `area`, which owns it; `refresh` runs on every pull.
    PullToRefresh(QAbstractScrollArea *area, Refresh refresh);
    ~PullToRefresh() override;

    /// The pull attached to `area`, or nullptr.
    [[nodiscard]] static PullToRefresh *of(const QAbstractScrollArea *area);

    [[nodiscard]] bool isRefreshing() const { return m_refreshing; }
    /// How far the pull under way has gone; 0 when none.
    [[nodiscard]] qreal pulled() const { return m_pulled; }
    /// The ring shown while pulling and refreshing.
    [[nodiscard]] QWidget *indicator() const;

Q_SIGNALS:
    void refreshStarted();
    void refreshFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Drag
    {
        idle,
        pressed,
        pulling,
        /// Pressed, but moved some other way first: not a pull.
        declined,
    };

    void watch(QWidget *widget);
    [[nodiscard]] bool atTop() const;
    /// Whether the event was taken.
    bool mouse(QObject *watched, QMouseEvent *event);
    void wheel(QWheelEvent *event);
    /// The press that a pull takes over ends away from its widget, so the
    /// widget lets go without a click.
    void cancelPress();
    void setPulled(qreal pulled);
    void retract();
    void start();
    void finish();
    void place();

    QAbstractScrollArea *m_area;
    Refresh m_refresh;
    class Indicator;
    Indicator *m_indicator;
    QTimer m_wheelPause;
    Drag m_drag = Drag::idle;
    QPointF m_pressAt;
    quint64 m_pressTime = 0;
    QPointer<QWidget> m_pressedWidget;
    qreal m_pulled = 0;
    bool m_refreshing = false;
    bool m_cancelling = false;
};
