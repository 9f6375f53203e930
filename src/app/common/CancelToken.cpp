/*
 * Lets copies of a token share one state object, whose signal runs the registered actions.
 */
#include "common/CancelToken.h"

CancelToken::CancelToken()
    : m_state(std::make_shared<CancelTokenState>())
{
}

void CancelToken::cancel() const
{
    if (m_state->cancelled)
        return;
    // Set before the signal, so an action that calls cancel() again returns at once.
    m_state->cancelled = true;
    Q_EMIT m_state->cancelRequested();
}

bool CancelToken::isCancelled() const
{
    return m_state->cancelled;
}

// The signal is emitted once at most, so an action registered after cancel() does not run.
QMetaObject::Connection CancelToken::onCancel(const QObject *context, std::function<void()> action) const
{
    return QObject::connect(
        m_state.get(), &CancelTokenState::cancelRequested, context, std::move(action), Qt::SingleShotConnection);
}
