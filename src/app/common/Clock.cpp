/*
 * Implements the real clock on the system time, the steady clock and QTimer. Each started timer is
 * a handle that owns one QTimer and stops it when destroyed.
 */
#include "common/Clock.h"

#include <QTimer>

#include "common/CommonLog.h"

namespace
{
    class QtClockTimer final : public ClockTimer
    {
    public:
        // The timer runs as soon as it is built. An interval of 19 s gets a precise timer, one of
        // 20 s a coarse one.
        QtClockTimer(std::chrono::milliseconds interval, Clock::TimerMode mode, std::function<void()> callback)
            : m_timer(new QTimer)
        {
            m_timer->setSingleShot(mode == Clock::TimerMode::singleShot);
            // Short waits (debounce windows, retries) should not drift by the
            // coarse timer's 5 %.
            m_timer->setTimerType(interval < std::chrono::seconds(20) ? Qt::PreciseTimer : Qt::CoarseTimer);
            m_timer->setInterval(interval);
            QObject::connect(m_timer, &QTimer::timeout, m_timer, [callback = std::move(callback)] {
                // Exceptions must not pass through Qt's signal delivery, so they are logged here;
                // a repeating timer then keeps firing.
                try {
                    callback();
                } catch (const std::exception &error) {
                    qCWarning(lcCommon) << "timer callback failed:" << error.what();
                } catch (...) {
                    qCWarning(lcCommon) << "timer callback failed";
                }
            });
            m_timer->start();
        }

        ~QtClockTimer() override
        {
            // The handle is often dropped from inside its own callback, so the
            // QTimer must outlive the signal emission that is still running.
            m_timer->stop();
            m_timer->disconnect();
            m_timer->deleteLater();
        }

        void stop() override { m_timer->stop(); }

        bool isActive() const override { return m_timer->isActive(); }

    private:
        // It has no parent, so the destructor's deleteLater() is what frees it.
        QTimer *m_timer;
    };

    class SystemClock final : public Clock
    {
    public:
        QDateTime now() const override { return QDateTime::currentDateTime(); }

        std::chrono::milliseconds elapsed() const override
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now().time_since_epoch());
        }

        std::unique_ptr<ClockTimer> startTimer(
            std::chrono::milliseconds interval, TimerMode mode, std::function<void()> callback) override
        {
            return std::make_unique<QtClockTimer>(interval, mode, std::move(callback));
        }
    };
}

Clock &Clock::system()
{
    // Created on the first call and shared by all callers; the language makes this initialisation
    // thread-safe.
    static SystemClock clock;
    return clock;
}
