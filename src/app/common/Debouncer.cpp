/*
 * Keeps one entry with a context and a timer per key. Erasing the entry destroys its timer, which
 * is how both cancel and a repeated call drop the earlier one.
 */
#include "common/Debouncer.h"

#include "common/CommonLog.h"

Debouncer::Debouncer(Clock &clock)
    : m_clock(clock)
{
}

void Debouncer::call(
    QObject *context, const FunctionKey &key, std::function<void()> function, std::chrono::milliseconds duration)
{
    cancel(key);
    if (!context)
        return;
    Pending &pending = m_pending[key];
    pending.context = context;
    pending.timer = m_clock.singleShot(duration, [this, key, function = std::move(function)] {
        // Erasing the entry destroys this closure, so keep what is needed.
        Debouncer *self = this;
        const FunctionKey firedKey = key;
        const auto run = function;
        const bool contextAlive = !self->m_pending[firedKey].context.isNull();
        // The entry goes before the function runs, so a function that calls call() again under its
        // own key keeps the new entry.
        self->m_pending.erase(firedKey);
        if (!contextAlive)
            return;
        try {
            run();
        } catch (const std::exception &error) {
            qCWarning(lcCommon) << "debounced call failed:" << error.what();
        }
    });
}

void Debouncer::cancel(const FunctionKey &key)
{
    m_pending.erase(key);
}

bool Debouncer::isPending(const FunctionKey &key) const
{
    const auto found = m_pending.find(key);
    // An entry whose context has died stays in the map until its timer fires, so finding the key
    // is not enough.
    return found != m_pending.end() && found->second.context;
}
