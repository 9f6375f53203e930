/*
 * Runs database work on a thread of its own and reports the outcome to callers as coroutine tasks.
 * Each write is packed as a function on the session together with the set of tables it touches,
 * and run() passes it on. The worker's commit signal comes back as tablesChanged on this object's
 * thread. Larger writes let the access objects fill one Batch, so that their statements run
 * together.
 */
#include "database/Database.h"

#include <QCoreApplication>

#include "database/IconRecordsDao.h"
#include "database/ProfilesDao.h"
#include "database/ProxyGroupsDao.h"
#include "database/RulesDao.h"
#include "database/Schema.h"
#include "database/ScriptsDao.h"

using namespace Qt::StringLiterals;

namespace
{
    // Lets restore(), which is not a coroutine itself, return a finished task when there is
    // nothing to write.
    QCoro::Task<DbResult<void>> succeeded()
    {
        co_return DbResult<void> {};
    }

    // A table's access object is made on first use.
    template <class Dao> Dao &madeOnFirstUse(std::unique_ptr<Dao> &slot, Database &database)
    {
        // The check takes no lock, so the access objects must be asked for from one thread.
        if (!slot)
            slot = std::make_unique<Dao>(database);
        return *slot;
    }
}

Database::Database(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_worker(std::make_unique<DatabaseWorker>(m_path))
{
    m_thread.setObjectName(u"database"_s);
    m_worker->moveToThread(&m_thread);
    // Queued, because the signal is emitted on the database thread and listeners should be called
    // on this object's thread.
    connect(m_worker.get(), &DatabaseWorker::committed, this, &Database::tablesChanged, Qt::QueuedConnection);
    m_thread.start();
}

Database::~Database()
{
    // The connection belongs to the worker thread, so it is closed there
    // before the thread stops.
    DatabaseWorker *worker = m_worker.get();
    // Blocks until the worker has closed the connection. It would deadlock if the destructor ran
    // on the database thread itself.
    QMetaObject::invokeMethod(
        worker, [worker] { worker->close(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Only after wait() has returned, when the worker's thread can no longer be running any of its
    // code.
    m_worker.reset();
}

ProfilesDao &Database::profilesDao()
{
    return madeOnFirstUse(m_profilesDao, *this);
}

ScriptsDao &Database::scriptsDao()
{
    return madeOnFirstUse(m_scriptsDao, *this);
}

RulesDao &Database::rulesDao()
{
    return madeOnFirstUse(m_rulesDao, *this);
}

ProxyGroupsDao &Database::proxyGroupsDao()
{
    return madeOnFirstUse(m_proxyGroupsDao, *this);
}

IconRecordsDao &Database::iconRecordsDao()
{
    return madeOnFirstUse(m_iconRecordsDao, *this);
}

QCoro::Task<DbResult<void>> Database::batch(const std::function<void(Batch &)> &fill)
{
    // Filled before the first suspension, so callers may pass references.
    auto queued = std::make_shared<Batch>();
    fill(*queued);
    // The function shares ownership of the batch, which keeps it alive until the worker is done.
    // The table set is read here, so everything must be queued by the time `fill` returns.
    return run<void>(true, queued->tables(), [queued](SqlSession &session) { queued->run(session); });
}

QCoro::Task<DbResult<qint64>> Database::put(TableInfo table, SqlColumns columns)
{
    QSet<QString> tables { table.name };
    return run<qint64>(
        true, tables, [table, columns](SqlSession &session) { return TableOps::put(session, table, columns); });
}

QCoro::Task<DbResult<qint64>> Database::remove(QString table, SqlFilter filter)
{
    // Rows removed from dependent tables count as written too, so removing a profile also reports
    // the proxy groups and the rule links as changed.
    QSet<QString> written { table };
    if (table == Tables::profiles)
        written.unite({ Tables::proxyGroups, Tables::profileRuleLinks });
    else if (table == Tables::rules)
        written.insert(Tables::profileRuleLinks);
    return run<qint64>(true, written, [table, filter](SqlSession &session) {
        // The schema declares ON DELETE CASCADE, but SQLite enforces it only
        // with foreign keys switched on, which older data may not survive.
        const QString selected = u"SELECT id FROM "_s + table + u" WHERE "_s + filter.where;
        // Dependent rows go first, because their subquery finds the ids through the parent rows
        // and would match nothing once those are gone. With the filter "id = ?", the groups
        // deleted are those whose profile_id is in (SELECT id FROM profiles WHERE id = ?), and the
        // same parameters are bound for each statement.
        if (table == Tables::profiles) {
            session.exec(u"DELETE FROM proxy_groups WHERE profile_id IN ("_s + selected + u')', filter.params);
            session.exec(u"DELETE FROM profile_rule_mapping WHERE profile_id IN ("_s + selected + u')', filter.params);
        } else if (table == Tables::rules)
            session.exec(u"DELETE FROM profile_rule_mapping WHERE rule_id IN ("_s + selected + u')', filter.params);
        return TableOps::remove(session, table, filter);
    });
}

Query<std::optional<qint64>> Database::count(const QString &table)
{
    return { *this, { table }, [table](SqlSession &session) { return TableOps::count(session, table); } };
}

// Only `table` is reported as changed, so the statement should write no other table that listeners
// depend on.
QCoro::Task<DbResult<qint64>> Database::customUpdate(
    const QString &table, const QString &sql, const QVariantList &params)
{
    QSet<QString> tables { table };
    return run<qint64>(true, tables, [sql, params](SqlSession &session) { return session.execAffected(sql, params); });
}

QCoro::Task<DbResult<void>> Database::restore(QList<Profile> profiles, QList<Script> scripts, QList<Rule> rules,
    QList<ProfileRuleLink> links, QList<ProxyGroup> proxyGroups, bool isOverride)
{
    // Checked before `isOverride`, so empty lists leave the existing rows alone even when
    // overriding.
    if (profiles.isEmpty() && scripts.isEmpty() && rules.isEmpty() && links.isEmpty())
        return succeeded();
    // Capturing by reference works because batch() calls this function before it returns, while
    // the parameters still exist. Only the profiles depend on `isOverride`; the other lists are
    // handled alike in both modes.
    return batch([&](Batch &batch) {
        if (isOverride)
            profilesDao().setAllWithBatch(batch, profiles);
        else {
            QList<ProfilesCompanion> companions;
            for (const Profile &profile : std::as_const(profiles))
                companions.append(ProfilesCompanionExt::toCompanion(profile));
            profilesDao().putAllWithBatch(batch, companions);
        }
        scriptsDao().setAllWithBatch(batch, scripts);
        rulesDao().restoreWithBatch(batch, rules, links);
        // No profile id is given here, whereas setProfileCustomData() passes the one it replaces
        // data for.
        proxyGroupsDao().setAllWithBatch(std::nullopt, batch, proxyGroups);
    });
}

QCoro::Task<DbResult<void>> Database::setProfileCustomData(
    ProfileId profileId, QList<ProxyGroup> proxyGroups, QList<Rule> rules)
{
    // One batch for both, so a failure in the rules also undoes the groups.
    return batch([&](Batch &batch) {
        proxyGroupsDao().setAllWithBatch(profileId, batch, proxyGroups);
        rulesDao().setCustomRulesWithBatch(batch, rules, profileId);
    });
}

QCoro::Task<DbResult<void>> Database::close()
{
    // The completer is copied into the queued calls. The worker closes on its own thread, then a
    // second queued call completes it on this object's thread, where the waiting coroutine can go
    // on. Unlike the destructor, this neither blocks the caller nor stops the thread.
    Completer<DbResult<void>> completer;
    DatabaseWorker *worker = m_worker.get();
    QMetaObject::invokeMethod(
        worker,
        [this, worker, completer] {
            worker->close();
            QMetaObject::invokeMethod(
                this, [completer]() mutable { completer.complete(DbResult<void> {}); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    auto awaited = co_await completer;
    co_return awaited;
}
