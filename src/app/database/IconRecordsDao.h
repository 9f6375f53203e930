#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include "common/Clock.h"
#include "database/Database.h"
#include "database/IconRecordsTable.h"

/// Remembered icon addresses, at most `limit` of them, the least recently
/// recorded dropped first.
class IconRecordsDao final
{
public:
    static constexpr qint64 limit = 1000;

    explicit IconRecordsDao(Database &database, Clock &clock = Clock::system())
        : m_database(database)
        , m_clock(clock)
    {
    }

    /// Records whose url contains `text` (LIKE, ASCII case ignored), newest first.
    [[nodiscard]] QCoro::Task<DbResult<QList<IconRecord>>> query(QString text);
    /// Records `url` now unless it is already recorded.
    [[nodiscard]] QCoro::Task<DbResult<void>> putIfAbsent(QString url);
    /// Records `url` now and trims the table to `limit` rows.
    [[nodiscard]] QCoro::Task<DbResult<void>> put(QString url);

private:
    Database &m_database;
    Clock &m_clock;
};
