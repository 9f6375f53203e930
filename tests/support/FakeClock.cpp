/*
 * Simulates time with one elapsed counter and a list of timer entries shared between the clock and
 * the handles it gives out. startTimer() only records an entry with its due time; callbacks run
 * inside advance(), which jumps the counter from one due time to the next. Stopping or destroying
 * a handle just clears the entry's active flag, and advance() later drops such entries from the
 * list.
 */
#include "FakeClock.h"

#include <algorithm>

#include <QCoreApplication>
#include <QTimeZone>

struct FakeClock::Entry
{
    // On the elapsed() scale, so setNow() leaves due times alone.
    std::chrono::milliseconds due { 0 };
    std::chrono::milliseconds interval { 0 };
    bool repeating = false;
    bool active = true;
    std::uint64_t sequence = 0;
    std::function<void()> callback;
};

namespace
{
    // Coroutines resume from the event loop; a real clock lets the loop run
    // between two timers, so the fake delivers what was posted meanwhile.
    void deliverPostedCalls()
    {
        // A call posted while posted calls run waits for the next pass, and a
        // resumed step may post the next: a few passes finish the chain.
        if (!QCoreApplication::instance())
            return;
        for (int pass = 0; pass < 64; ++pass)
            QCoreApplication::sendPostedEvents();
    }

    class FakeTimer final : public ClockTimer
    {
    public:
        explicit FakeTimer(std::shared_ptr<FakeClock::Entry> entry)
            : m_entry(std::move(entry))
        {
        }

        // Dropping the handle cancels the timer, so callers must keep it until the callback has
        // fired.
        ~FakeTimer() override { stop(); }

        void stop() override { m_entry->active = false; }

        bool isActive() const override { return m_entry->active; }

    private:
        std::shared_ptr<FakeClock::Entry> m_entry;
    };
}

FakeClock::FakeClock(QDateTime wallStart)
    : m_wallStart(
        wallStart.isValid() ? std::move(wallStart) : QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()))
{
}

QDateTime FakeClock::now() const
{
    return m_wallStart.addMSecs(m_elapsed.count());
}

std::chrono::milliseconds FakeClock::elapsed() const
{
    return m_elapsed;
}

std::unique_ptr<ClockTimer> FakeClock::startTimer(
    std::chrono::milliseconds interval, TimerMode mode, std::function<void()> callback)
{
    auto entry = std::make_shared<Entry>();
    entry->interval = std::max(interval, std::chrono::milliseconds(0));
    entry->due = m_elapsed + entry->interval;
    entry->repeating = mode == TimerMode::repeating;
    entry->sequence = m_nextSequence++;
    entry->callback = std::move(callback);
    m_entries.push_back(entry);
    return std::make_unique<FakeTimer>(std::move(entry));
}

void FakeClock::advance(std::chrono::milliseconds duration)
{
    const auto target = m_elapsed + std::max(duration, std::chrono::milliseconds(0));
    for (;;) {
        deliverPostedCalls();
        std::erase_if(m_entries, [](const auto &entry) { return !entry->active; });
        // Of two timers due at 100 ms, the one with the lower sequence fires first.
        const auto next = std::min_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
            return a->due != b->due ? a->due < b->due : a->sequence < b->sequence;
        });
        if (next == m_entries.end() || (*next)->due > target)
            break;

        // Copied because the callback may start timers, which can reallocate m_entries and
        // invalidate `next`.
        const std::shared_ptr<Entry> entry = *next;
        m_elapsed = entry->due;
        // Rescheduled before the callback runs, so the callback can still stop the timer. With a
        // 10 ms interval, advance(25) from 0 fires at 10 and 20 and leaves the timer due at 30.
        if (entry->repeating) {
            // A zero-interval repeating timer would never let time move on.
            entry->due += std::max(entry->interval, std::chrono::milliseconds(1));
            entry->sequence = m_nextSequence++;
        } else {
            entry->active = false;
        }
        const auto callback = entry->callback;
        callback();
    }
    m_elapsed = target;
    deliverPostedCalls();
}

void FakeClock::setNow(const QDateTime &wall)
{
    // Cancels out the elapsed part that now() adds: at 5000 ms elapsed, the start lies 5 s before
    // `wall`.
    m_wallStart = wall.addMSecs(-m_elapsed.count());
}

int FakeClock::pendingTimers() const
{
    return static_cast<int>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const auto &entry) { return entry->active; }));
}
