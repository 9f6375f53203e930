/*
 * Searches and records icon addresses, using last_accessed both to sort results and to choose
 * which rows to drop. putIfAbsent() looks the address up and hands over to put() only when it
 * finds none, so a known address keeps its old time.
 */
#include "database/IconRecordsDao.h"

#include "database/Schema.h"
#include "database/TableOps.h"

using namespace Qt::StringLiterals;

QCoro::Task<DbResult<QList<IconRecord>>> IconRecordsDao::query(QString text)
{
    return m_database.read<QList<IconRecord>>([text](SqlSession &session) {
        // An empty `text` gives the pattern "%%", which matches every row.
        return session.selectAll<IconRecord>(u"SELECT "_s + RecordColumns::selectColumns<IconRecord>()
                + u" FROM icon_records WHERE url LIKE ? ORDER BY last_accessed DESC"_s,
            QVariantList { QString(u"%"_s + text + u"%"_s) }, &RecordColumns::fromRow<IconRecord>);
    });
}

QCoro::Task<DbResult<void>> IconRecordsDao::putIfAbsent(QString url)
{
    // Each awaited task is named first and its result returned as a value:
    // awaiting temporaries in a coroutine corrupts the heap with g++ 12.
    auto lookup = m_database.read<std::optional<IconRecord>>([url](SqlSession &session) {
        return session.selectOptional<IconRecord>(
            u"SELECT "_s + RecordColumns::selectColumns<IconRecord>() + u" FROM icon_records WHERE url = ?"_s, { url },
            &RecordColumns::fromRow<IconRecord>);
    });
    const auto existing = co_await std::move(lookup);
    // A failed lookup is returned as the error; it does not count as "absent", so nothing is
    // written.
    if (!existing)
        co_return tl::unexpected(existing.error());
    if (existing->has_value())
        co_return DbResult<void> {};
    auto insert = put(url);
    const DbResult<void> stored = co_await std::move(insert);
    co_return stored;
}

QCoro::Task<DbResult<void>> IconRecordsDao::put(QString url)
{
    // The time is taken when put() is called, not when the database thread gets to the write.
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    const QSet<QString> tables { Tables::iconRecords };
    const SqlColumns row = IconRecordsCompanion(IconRecord { url, now }).toColumns();
    return m_database.transaction<void>(tables, [row](SqlSession &session) {
        TableOps::put(session, IconRecordsCompanion::table, row);
        // The trim shares the insert's transaction, so both commit or neither does. With 1003
        // rows, 1003 - 1000 = 3 rows with the smallest last_accessed go; at 1000 or fewer nothing
        // is deleted.
        const qint64 count = TableOps::count(session, Tables::iconRecords).value_or(0);
        if (count > limit)
            session.exec(u"DELETE FROM icon_records WHERE url IN "
                         u"(SELECT url FROM icon_records ORDER BY last_accessed ASC LIMIT ?)"_s,
                { count - limit });
    });
}
