/*
 * Keeps one timer per key; its presence in the map is what marks a window as open. While it is
 * there further calls are dropped, and the timer's own callback or cancel() erases it.
 */
#include "common/Throttler.h"

#include "common/CommonLog.h"

namespace
{
    // An exception escaping from a trailing call would skip the erase after it and leave the key
    // blocked.
    void runGuarded(const std::function<void()> &function)
    {
        try {
            function();
        } catch (const std::exception &error) {
            qCWarning(lcCommon) << "throttled call failed:" << error.what();
        }
    }
}

Throttler::Throttler(Clock &clock)
    : m_clock(clock)
{
}

bool Throttler::call(QObject *context, const FunctionKey &key, std::function<void()> function,
    std::chrono::milliseconds duration, bool fire)
{
    if (isPending(key))
        return true;

    if (fire) {
        m_timers[key] = m_clock.singleShot(duration, [this, key] {
            Throttler *self = this;
            const FunctionKey firedKey = key;
            self->m_timers.erase(firedKey);
        });
        if (context)
            runGuarded(function);
        return false;
    }

    m_timers[key]
        = m_clock.singleShot(duration, [this, key, guard = QPointer<QObject>(context), function = std::move(function)] {
              // The function runs before the window closes, as a call made from
              // inside it must still be dropped.
              Throttler *self = this;
              // The function may cancel its own key, which can destroy this lambda while it still
              // runs, so everything needed later is copied to the stack first.
              const FunctionKey firedKey = key;
              const auto run = function;
              if (guard)
                  runGuarded(run);
              self->m_timers.erase(firedKey);
          });
    return false;
}

void Throttler::cancel(const FunctionKey &key)
{
    m_timers.erase(key);
}

bool Throttler::isPending(const FunctionKey &key) const
{
    return m_timers.contains(key);
}
