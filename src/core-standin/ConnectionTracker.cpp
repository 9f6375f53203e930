/*
 * Keeps the list of live connections and the byte counters behind the traffic figures. A
 * connection enters through open, is charged bytes by its id, and leaves through finish or close.
 * The tracker's own totals are kept apart from the entries, so they outlast them. A repeating
 * timer turns running totals into per-tick figures for the tracker and for each entry. Callers
 * hold ids rather than pointers, because entries move when the vector grows or shrinks.
 */
#include "ConnectionTracker.h"

#include <QUuid>

ConnectionTracker::ConnectionTracker(QObject *parent)
    : QObject(parent)
{
    // One tick per second is what lets rate() report perTick as bytes per second without scaling.
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &ConnectionTracker::tick);
    m_ticker.start();
}

QString ConnectionTracker::open(TrackedConnection connection)
{
    connection.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    connection.start = QDateTime::currentDateTimeUtc();
    // Copied before the entry is moved into the vector. The signal follows the push, so a slot can
    // already look the id up with find.
    const QString id = connection.id;
    m_connections.push_back(std::move(connection));
    Q_EMIT opened(id);
    return id;
}

TrackedConnection *ConnectionTracker::findMutable(const QString &id)
{
    for (TrackedConnection &connection : m_connections) {
        if (connection.id == id)
            return &connection;
    }
    return nullptr;
}

const TrackedConnection *ConnectionTracker::find(const QString &id) const
{
    return const_cast<ConnectionTracker *>(this)->findMutable(id);
}

void ConnectionTracker::addUpload(const QString &id, quint64 bytes)
{
    addBytes(id, bytes, &TrackedConnection::upload, m_up, m_proxiedUp);
}

void ConnectionTracker::addDownload(const QString &id, quint64 bytes)
{
    addBytes(id, bytes, &TrackedConnection::download, m_down, m_proxiedDown);
}

void ConnectionTracker::addBytes(const QString &id, quint64 bytes, ByteCounter TrackedConnection::*counter,
    ByteCounter &total, ByteCounter &proxiedTotal)
{
    // Bytes for an id that has already finished are dropped whole, from the totals too. 500 bytes
    // on a proxied connection raise its own counter, the total and the proxied total; on a direct
    // one, only the first two.
    TrackedConnection *connection = findMutable(id);
    if (!connection)
        return;
    (connection->*counter).add(bytes);
    total.add(bytes);
    if (connection->proxied)
        proxiedTotal.add(bytes);
}

void ConnectionTracker::finish(const QString &id)
{
    std::erase_if(m_connections, [&](const TrackedConnection &c) { return c.id == id; });
}

bool ConnectionTracker::close(const QString &id)
{
    TrackedConnection *connection = findMutable(id);
    if (!connection)
        return false;
    // The closer ends the session, which finishes the entry itself.
    const auto closer = connection->closer;
    // Called through a copy, because the closer may erase the entry that holds the original while
    // it is still running.
    if (closer)
        closer();
    // Needed for entries without a closer; if the closer has already removed the entry, this
    // erases nothing.
    finish(id);
    return true;
}

void ConnectionTracker::closeAll()
{
    // The ids are gathered first because close erases from m_connections, which would invalidate a
    // loop over it.
    QStringList ids;
    for (const TrackedConnection &connection : m_connections)
        ids.append(connection.id);
    for (const QString &id : ids)
        close(id);
}

Json ConnectionTracker::toJson(const TrackedConnection &connection)
{
    Json out = Json::object();
    out["id"] = connection.id.toStdString();
    out["metadata"] = connection.metadata;
    out["upload"] = connection.upload.total;
    out["download"] = connection.download.total;
    out["start"] = connection.start.toString(Qt::ISODateWithMs).toStdString();
    out["chains"] = StandinJson::strings(connection.chains);
    out["rule"] = connection.rule.toStdString();
    out["rulePayload"] = connection.rulePayload.toStdString();
    out["uploadSpeed"] = connection.upload.perTick;
    out["downloadSpeed"] = connection.download.perTick;
    return out;
}

Json ConnectionTracker::connectionsJson() const
{
    Json list = Json::array();
    for (const TrackedConnection &connection : m_connections)
        list.push_back(toJson(connection));
    return Json { { "downloadTotal", m_down.total }, { "uploadTotal", m_up.total }, { "connections", list } };
}

Json ConnectionTracker::rate(bool onlyProxied) const
{
    return onlyProxied ? Json { { "up", m_proxiedUp.perTick }, { "down", m_proxiedDown.perTick } }
                       : Json { { "up", m_up.perTick }, { "down", m_down.perTick } };
}

Json ConnectionTracker::total(bool onlyProxied) const
{
    return onlyProxied ? Json { { "up", m_proxiedUp.total }, { "down", m_proxiedDown.total } }
                       : Json { { "up", m_up.total }, { "down", m_down.total } };
}

void ConnectionTracker::resetTraffic()
{
    // Whole counters are replaced so that totalAtLastTick drops to 0 with total; otherwise the
    // unsigned subtraction in the next tick would wrap. Counters of single connections keep their
    // values.
    m_up = m_down = m_proxiedUp = m_proxiedDown = ByteCounter {};
}

void ConnectionTracker::tick()
{
    for (ByteCounter *counter : { &m_up, &m_down, &m_proxiedUp, &m_proxiedDown })
        counter->tick();
    for (TrackedConnection &connection : m_connections) {
        connection.upload.tick();
        connection.download.tick();
    }
}
