/*
 * Passes core events to registered listeners through a queue on the Qt event loop. sendEvent()
 * stores an event and posts one deliverNext() call, which takes the oldest event and gives it to
 * deliver(). There the payload is decoded once, before the matching method of the listeners is
 * called. The queue and the listener list have no lock, so calls belong on the thread the manager
 * lives in.
 */
#include "core/CoreEventManager.h"

#include <QMetaObject>

#include "common/CommonPrint.h"
#include "models/Delay.h"
#include "models/JsonFields.h"
#include "models/Log.h"
#include "models/TrackerInfo.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

void CoreEventListener::onLog(const Log &) { }

void CoreEventListener::onDelay(const Delay &) { }

void CoreEventListener::onRequest(const TrackerInfo &) { }

void CoreEventListener::onLoaded(const QString &) { }

void CoreEventListener::onCrash(const QString &) { }

namespace
{
    // Turns a decoding error into a log line and an empty result, on which deliver() drops the
    // event for all listeners.
    template <typename Record>
    std::optional<Record> readPayload(const CoreEvent &event, const tl::expected<Record, QString> &record)
    {
        if (record)
            return *record;
        appLog(u"Failed to read core event "_s + enumName(event.type) + u": "_s + record.error(), LogLevel::error);
        return std::nullopt;
    }
}

CoreEventManager::CoreEventManager(QObject *parent)
    : QObject(parent)
{
}

void CoreEventManager::sendEvent(CoreEvent event)
{
    m_queue.append(std::move(event));
    // One queued call per event keeps the order of sending.
    QMetaObject::invokeMethod(this, &CoreEventManager::deliverNext, Qt::QueuedConnection);
}

void CoreEventManager::addListener(CoreEventListener *listener)
{
    // Adding a listener twice keeps its first position and still gives it each event once.
    if (listener && !m_listeners.contains(listener))
        m_listeners.append(listener);
}

void CoreEventManager::removeListener(CoreEventListener *listener)
{
    m_listeners.removeAll(listener);
}

void CoreEventManager::deliverNext()
{
    // takeFirst() requires a non-empty list.
    if (m_queue.isEmpty())
        return;
    deliver(m_queue.takeFirst());
}

void CoreEventManager::deliver(const CoreEvent &event)
{
    // Decoded ahead of the loop, so listeners share one record and a bad payload is logged once.
    std::optional<Log> log;
    std::optional<Delay> delay;
    std::optional<TrackerInfo> connection;
    switch (event.type) {
    case CoreEventType::log:
        log = readPayload(event, Log::fromJson(event.data));
        if (!log)
            return;
        break;
    case CoreEventType::delay:
        delay = readPayload(event, Delay::fromJson(event.data));
        if (!delay)
            return;
        break;
    case CoreEventType::request:
        connection = readPayload(event, TrackerInfo::fromJson(event.data));
        if (!connection)
            return;
        break;
    case CoreEventType::loaded:
    case CoreEventType::crash:
        break;
    }
    const QString text = JsonValue::asText(event.data);

    // A copy, so that a listener removed by an earlier one is skipped safely.
    const QList<CoreEventListener *> listeners = m_listeners;
    for (CoreEventListener *listener : listeners) {
        // Checked against the live list, while the loop walks the copy: a listener added during
        // delivery first sees the next event.
        if (!m_listeners.contains(listener))
            continue;
        // Caught per listener, so one that throws a standard exception does not keep the event
        // from those after it.
        try {
            switch (event.type) {
            case CoreEventType::log:
                listener->onLog(*log);
                break;
            case CoreEventType::delay:
                listener->onDelay(*delay);
                break;
            case CoreEventType::request:
                listener->onRequest(*connection);
                break;
            case CoreEventType::loaded:
                listener->onLoaded(text);
                break;
            case CoreEventType::crash:
                listener->onCrash(text);
                break;
            }
        } catch (const std::exception &error) {
            appLog(u"Core event listener failed: "_s + QString::fromUtf8(error.what()), LogLevel::error);
        }
    }
}

CoreEventManager &coreEventManager()
{
    // Built on the first call; the object then belongs to the calling thread, and queued
    // deliveries run there.
    static CoreEventManager manager;
    return manager;
}
