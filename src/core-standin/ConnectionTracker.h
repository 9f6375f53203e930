#pragma once

#include "StandinJson.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

/// Bytes moved one way, and how many of them in the last tick.
struct ByteCounter
{
    quint64 total = 0;
    /// Bytes between the last two ticks.
    quint64 perTick = 0;
    quint64 totalAtLastTick = 0;

    void add(quint64 bytes) { total += bytes; }
    void tick()
    {
        perTick = total - totalAtLastTick;
        totalAtLastTick = total;
    }
};

/// One connection the mixed port carries.
struct TrackedConnection
{
    QString id;
    QDateTime start;
    Json metadata = Json::object();
    QStringList chains;
    QString rule;
    QString rulePayload;
    ByteCounter upload;
    ByteCounter download;
    /// Whether the traffic counts as proxied (the route does not end in DIRECT).
    bool proxied = false;
    /// Ends the connection from outside.
    std::function<void()> closer;
};

/// Live connections and traffic counters of the mixed port.
class ConnectionTracker final : public QObject
{
    Q_OBJECT

public:
    explicit ConnectionTracker(QObject *parent = nullptr);

    /// Registers a connection; gives it an id and its start time.
    QString open(TrackedConnection connection);
    void addUpload(const QString &id, quint64 bytes);
    void addDownload(const QString &id, quint64 bytes);
    /// The connection ended on its own.
    void finish(const QString &id);

    /// Ends a connection; false when the id is unknown.
    bool close(const QString &id);
    void closeAll();

    [[nodiscard]] const TrackedConnection *find(const QString &id) const;
    [[nodiscard]] qsizetype count() const { return static_cast<qsizetype>(m_connections.size()); }

    [[nodiscard]] static Json toJson(const TrackedConnection &connection);
    /// {"downloadTotal", "uploadTotal", "connections": [...]}.
    [[nodiscard]] Json connectionsJson() const;

    /// Bytes per second over the last second: {"up", "down"}.
    [[nodiscard]] Json rate(bool onlyProxied) const;
    /// Bytes since the last reset: {"up", "down"}.
    [[nodiscard]] Json total(bool onlyProxied) const;
    void resetTraffic();

Q_SIGNALS:
    void opened(const QString &id);

private:
    void tick();
    TrackedConnection *findMutable(const QString &id);
    /// Counts bytes on one direction's counter of the connection and on the totals.
    void addBytes(const QString &id, quint64 bytes, ByteCounter TrackedConnection::*counter, ByteCounter &total,
        ByteCounter &proxiedTotal);

    std::vector<TrackedConnection> m_connections;
    QTimer m_ticker;
    ByteCounter m_up;
    ByteCounter m_down;
    ByteCounter m_proxiedUp;
    ByteCounter m_proxiedDown;
};
