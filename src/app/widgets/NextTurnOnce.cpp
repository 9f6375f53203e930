#include "widgets/NextTurnOnce.h"

#include <QTimer>

NextTurnOnce::NextTurnOnce(std::function<void()> action, QObject *owner)
    : QObject(owner)
    , m_action(std::move(action))
{
}

void NextTurnOnce::request()
{
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first: the action may ask for its own next run.
        m_pending = false;
        m_action();
    });
}
