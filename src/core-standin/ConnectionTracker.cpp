#include "ConnectionTracker.h"

#include <QUuid>

ConnectionTracker::ConnectionTracker(QObject *parent)
    : QObject(parent)
{
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &ConnectionTracker::tick);
    m_ticker.start();
}

QString ConnectionTracker::open(TrackedConnection connection)
{
    connection.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    connection.start = QDateTime::currentDateTimeUtc();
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

void ConnectionTracker::addBytes(
    const QString &id, quint64 bytes, quint64 TrackedConnection::*counter, quint64 &total, quint64 &proxiedTotal)
{
    TrackedConnection *connection = findMutable(id);
    if (!connection)
        return;
    connection->*counter += bytes;
    total += bytes;
    if (connection->proxied)
        proxiedTotal += bytes;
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
    if (closer)
        closer();
    finish(id);
    return true;
}

void ConnectionTracker::closeAll()
{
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
    out["upload"] = connection.upload;
    out["download"] = connection.download;
    out["start"] = connection.start.toString(Qt::ISODateWithMs).toStdString();
    out["chains"] = StandinJson::strings(connection.chains);
    out["rule"] = connection.rule.toStdString();
    out["rulePayload"] = connection.rulePayload.toStdString();
    out["uploadSpeed"] = connection.uploadSpeed;
    out["downloadSpeed"] = connection.downloadSpeed;
    return out;
}

Json ConnectionTracker::connectionsJson() const
{
    Json list = Json::array();
    for (const TrackedConnection &connection : m_connections)
        list.push_back(toJson(connection));
    return Json { { "downloadTotal", m_down }, { "uploadTotal", m_up }, { "connections", list } };
}

Json ConnectionTracker::rate(bool onlyProxied) const
{
    return onlyProxied ? Json { { "up", m_proxiedRateUp }, { "down", m_proxiedRateDown } }
                       : Json { { "up", m_rateUp }, { "down", m_rateDown } };
}

Json ConnectionTracker::total(bool onlyProxied) const
{
    return onlyProxied ? Json { { "up", m_proxiedUp }, { "down", m_proxiedDown } }
                       : Json { { "up", m_up }, { "down", m_down } };
}

void ConnectionTracker::resetTraffic()
{
    m_up = m_down = m_proxiedUp = m_proxiedDown = 0;
    m_lastUp = m_lastDown = m_lastProxiedUp = m_lastProxiedDown = 0;
    m_rateUp = m_rateDown = m_proxiedRateUp = m_proxiedRateDown = 0;
}

void ConnectionTracker::tick()
{
    m_rateUp = m_up - m_lastUp;
    m_rateDown = m_down - m_lastDown;
    m_proxiedRateUp = m_proxiedUp - m_lastProxiedUp;
    m_proxiedRateDown = m_proxiedDown - m_lastProxiedDown;
    m_lastUp = m_up;
    m_lastDown = m_down;
    m_lastProxiedUp = m_proxiedUp;
    m_lastProxiedDown = m_proxiedDown;
    for (TrackedConnection &connection : m_connections) {
        connection.uploadSpeed = connection.upload - connection.uploadAtLastTick;
        connection.downloadSpeed = connection.download - connection.downloadAtLastTick;
        connection.uploadAtLastTick = connection.upload;
        connection.downloadAtLastTick = connection.download;
    }
}
