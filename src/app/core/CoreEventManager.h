#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "models/CoreEvent.h"

struct Delay;
struct Log;
struct TrackerInfo;

/// Receives the core's events. Every operation defaults to doing nothing.
class CoreEventListener
{
public:
    virtual ~CoreEventListener() = default;

    virtual void onLog(const Log &log);
    virtual void onDelay(const Delay &delay);
    virtual void onRequest(const TrackerInfo &connection);
    /// A provider the core has (re)loaded.
    virtual void onLoaded(const QString &providerName);
    /// The core's own crash message, or one of the service's crash texts.
    virtual void onCrash(const QString &message);
};

/// The one bus of core events. Events are delivered after the current task,
/// in the order they were sent, to the listeners in registration order.
class CoreEventManager final : public QObject
{
    Q_OBJECT

public:
    explicit CoreEventManager(QObject *parent = nullptr);

    /// Queues an event for delivery.
    void sendEvent(CoreEvent event);

    /// Listeners are not owned and must be removed before they go away.
    void addListener(CoreEventListener *listener);
    void removeListener(CoreEventListener *listener);

private:
    void deliverNext();
    void deliver(const CoreEvent &event);

    QList<CoreEvent> m_queue;
    QList<CoreEventListener *> m_listeners;
};

/// The process-wide event bus.
[[nodiscard]] CoreEventManager &coreEventManager();
