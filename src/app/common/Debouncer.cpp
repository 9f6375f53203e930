#include "common/Debouncer.h"

#include "common/CommonLog.h"

Debouncer::Debouncer(Clock &clock)
    : m_clock(clock)
{
}

Debouncer &Debouncer::instance()
{
    static Debouncer debouncer;
    return debouncer;
}

void Debouncer::call(const FunctionKey &key, std::function<void()> function, std::chrono::milliseconds duration)
{
    cancel(key);
    m_timers[key] = m_clock.singleShot(duration, [this, key, function = std::move(function)] {
        // Erasing the entry destroys this closure, so keep what is needed.
        Debouncer *self = this;
        const FunctionKey firedKey = key;
        const auto run = function;
        self->m_timers.erase(firedKey);
        try {
            run();
        } catch (const std::exception &error) {
            qCWarning(lcCommon) << "debounced call failed:" << error.what();
        }
    });
}

void Debouncer::cancel(const FunctionKey &key)
{
    m_timers.erase(key);
}

bool Debouncer::isPending(const FunctionKey &key) const
{
    return m_timers.contains(key);
}
