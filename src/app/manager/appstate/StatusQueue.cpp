/*
 * Moves messages from a waiting queue to the visible list, one at a time. m_processing is true
 * while one is shown; its timer, or a cancel, leads to removeMessage, which clears the flag and
 * calls process again for the next.
 */
#include "manager/appstate/StatusQueue.h"

#include "common/Utils.h"

using namespace Qt::StringLiterals;

StatusQueue::StatusQueue(Clock &clock, LogSink log, IdSource ids, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_log(std::move(log))
    , m_ids(ids ? std::move(ids) : IdSource([] { return Utils::uuidV4(); }))
{
}

StatusQueue::~StatusQueue()
{
    m_timers.clear();
    m_queue.clear();
}

void StatusQueue::message(const QString &text, std::optional<MessageActionState> action)
{
    CommonMessage message;
    message.id = m_ids();
    message.text = text;
    message.duration = messageDuration;
    message.actionState = std::move(action);
    m_queue.enqueue(std::move(message));
    if (m_log)
        m_log(u"message: "_s + text, LogLevel::info);
    process();
}

void StatusQueue::cancelMessage(const QString &id)
{
    m_queue.removeIf([&id](const CommonMessage &waiting) { return waiting.id == id; });
    // Only a shown message has a timer. Without this test the id of a waiting message would reach
    // removeMessage, which clears m_processing whatever the id, and a second message would appear
    // beside the first.
    if (m_timers.contains(id))
        removeMessage(id);
}

void StatusQueue::removeMessage(const QString &id)
{
    // The timer may be the one firing now: its handle goes last.
    auto timer = m_timers.extract(id);
    QList<CommonMessage> kept;
    for (const CommonMessage &shown : std::as_const(m_visible))
        if (shown.id != id)
            kept.append(shown);
    setVisible(std::move(kept));
    // Must be cleared before process, which otherwise returns at once and leaves the queue
    // standing.
    m_processing = false;
    process();
}

void StatusQueue::process()
{
    if (m_processing || m_queue.isEmpty())
        return;
    m_processing = true;
    const CommonMessage next = m_queue.dequeue();
    QList<CommonMessage> shown = m_visible;
    shown.append(next);
    setVisible(std::move(shown));
    m_timers[next.id] = m_clock.singleShot(next.duration, [this, id = next.id] {
        // removeMessage takes a reference and destroys the timer, so it gets a copy that does not
        // live in the timer's callback.
        const QString firedId = id;
        removeMessage(firedId);
    });
}

void StatusQueue::setVisible(QList<CommonMessage> messages)
{
    m_visible = std::move(messages);
    emit visibleChanged(m_visible);
}
