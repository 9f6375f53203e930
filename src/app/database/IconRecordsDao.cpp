#include "database/IconRecordsDao.h"

#include "database/Schema.h"
#include "database/TableOps.h"

using namespace Qt::StringLiterals;

namespace
{
    IconRecord readIcon(const SqlRow &row)
    {
        return {row.text(0), row.int64(1)};
    }
}

QCoro::Task<DbResult<QList<IconRecord>>> IconRecordsDao::query(QString text)
{
    return m_database.read<QList<IconRecord>>([text](SqlSession &session) {
        return session.selectAll<IconRecord>(
            u"SELECT url, last_accessed FROM icon_records WHERE url LIKE ? ORDER BY last_accessed DESC"_s,
            QVariantList{QString(u"%"_s + text + u"%"_s)}, readIcon);
    });
}

QCoro::Task<DbResult<void>> IconRecordsDao::putIfAbsent(QString url)
{
    const auto existing = co_await m_database.read<std::optional<IconRecord>>([url](SqlSession &session) {
        return session.selectOptional<IconRecord>(u"SELECT url, last_accessed FROM icon_records WHERE url = ?"_s,
                                                  {url}, readIcon);
    });
    if (!existing)
        co_return tl::unexpected(existing.error());
    if (existing->has_value())
        co_return DbResult<void>{};
    co_return co_await put(std::move(url));
}

QCoro::Task<DbResult<void>> IconRecordsDao::put(QString url)
{
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    const QSet<QString> tables{Tables::iconRecords};
    return m_database.transaction<void>(tables, [url, now](SqlSession &session) {
        session.exec(u"INSERT INTO icon_records (url, last_accessed) VALUES (?, ?) "
                     u"ON CONFLICT (url) DO UPDATE SET last_accessed = excluded.last_accessed"_s,
                     {url, now});
        const qint64 count = TableOps::count(session, Tables::iconRecords).value_or(0);
        if (count > limit)
            session.exec(u"DELETE FROM icon_records WHERE url IN "
                         u"(SELECT url FROM icon_records ORDER BY last_accessed ASC LIMIT ?)"_s,
                         {count - limit});
    });
}
