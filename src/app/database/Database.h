#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>
#include <QVariantList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "async/Completer.h"
#include "database/Batch.h"
#include "database/Companion.h"
#include "database/DatabaseError.h"
#include "database/DatabaseWorker.h"
#include "database/TableOps.h"
#include "models/Profile.h"
#include "models/ProfileRuleLink.h"
#include "models/ProxyGroup.h"
#include "models/Rule.h"
#include "models/Script.h"

class SqlSession;
template <class T> class Query;
class ProfilesDao;
class ScriptsDao;
class RulesDao;
class ProxyGroupsDao;
class IconRecordsDao;

/// The SQLite store of profiles, scripts, rules, rule links, proxy groups and
/// icon records. One thread owns the connection; every call returns a task
/// that the caller's thread (the one this object lives on) awaits.
class Database final : public QObject
{
    Q_OBJECT

public:
    /// Opens `path` on first use.
    explicit Database(QString path, QObject *parent = nullptr);
    ~Database() override;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    [[nodiscard]] const QString &path() const { return m_path; }

    [[nodiscard]] ProfilesDao &profilesDao();
    [[nodiscard]] ScriptsDao &scriptsDao();
    [[nodiscard]] RulesDao &rulesDao();
    [[nodiscard]] ProxyGroupsDao &proxyGroupsDao();
    [[nodiscard]] IconRecordsDao &iconRecordsDao();

    /// Runs `fn` on the database thread and delivers its result to `done` on
    /// this object's thread, unless `context` is gone by then. A write runs
    /// in one transaction and notifies watchers of `tables` after the commit.
    template <class T>
    void submit(bool write, QSet<QString> tables, std::function<T(SqlSession &)> fn, QObject *context,
        std::function<void(DbResult<T>)> done)
    {
        QPointer<QObject> guard(context);
        DatabaseWorker *worker = m_worker.get();
        QMetaObject::invokeMethod(
            worker,
            [this, worker, write, tables = std::move(tables), fn = std::move(fn), guard, done = std::move(done)] {
                auto result = std::make_shared<DbResult<T>>(worker->execute<T>(write, tables, fn));
                QMetaObject::invokeMethod(
                    this,
                    [guard, done, result] {
                        if (guard)
                            done(std::move(*result));
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    /// A read on the database thread.
    template <class T> QCoro::Task<DbResult<T>> read(std::function<T(SqlSession &)> fn)
    {
        return run<T>(false, {}, std::move(fn));
    }

    /// A write in one transaction; watchers of `tables` re-run after the commit.
    template <class T> QCoro::Task<DbResult<T>> transaction(QSet<QString> tables, std::function<T(SqlSession &)> fn)
    {
        return run<T>(true, std::move(tables), std::move(fn));
    }

    /// Statements queued by `fill`, run as one transaction with one notification.
    QCoro::Task<DbResult<void>> batch(const std::function<void(Batch &)> &fill);

    /// Insert-or-update of one row (the present columns); returns the row id.
    /// A row lacking a required column or holding NULL in a NOT NULL column
    /// is refused and nothing is written.
    QCoro::Task<DbResult<qint64>> put(TableInfo table, SqlColumns columns);

    /// put() of a write record's present columns.
    template <Companion C> QCoro::Task<DbResult<qint64>> put(const C &companion)
    {
        return put(C::table, companion.toColumns());
    }

    /// Deletes the rows matching `filter`; returns how many. Deleting profiles
    /// also deletes their proxy groups and rule links, deleting rules their
    /// links, in the same transaction.
    QCoro::Task<DbResult<qint64>> remove(QString table, SqlFilter filter);

    /// Rows of the table.
    [[nodiscard]] Query<std::optional<qint64>> count(const QString &table);

    /// A free statement with "?" parameters writing `table`; returns the rows changed.
    QCoro::Task<DbResult<qint64>> customUpdate(const QString &table, const QString &sql, const QVariantList &params);

    /// Writes restored or imported data in one transaction (see restore
    /// strategy: `isOverride` replaces the profiles, otherwise they merge).
    QCoro::Task<DbResult<void>> restore(QList<Profile> profiles, QList<Script> scripts, QList<Rule> rules,
        QList<ProfileRuleLink> links, QList<ProxyGroup> proxyGroups, bool isOverride = false);

    /// Replaces one profile's custom proxy groups and custom rules together.
    QCoro::Task<DbResult<void>> setProfileCustomData(
        ProfileId profileId, QList<ProxyGroup> proxyGroups, QList<Rule> rules);

    /// Closes the connection once the statements issued before have run.
    QCoro::Task<DbResult<void>> close();

Q_SIGNALS:
    /// After each committed write, with the tables it wrote.
    void tablesChanged(const QSet<QString> &tables);

private:
    template <class T> QCoro::Task<DbResult<T>> run(bool write, QSet<QString> tables, std::function<T(SqlSession &)> fn)
    {
        Completer<DbResult<T>> completer;
        submit<T>(write, std::move(tables), std::move(fn), this,
            [completer](DbResult<T> result) mutable { completer.complete(std::move(result)); });
        auto awaited = co_await completer;
        co_return awaited;
    }

    QString m_path;
    QThread m_thread;
    std::unique_ptr<DatabaseWorker> m_worker;
    std::unique_ptr<ProfilesDao> m_profilesDao;
    std::unique_ptr<ScriptsDao> m_scriptsDao;
    std::unique_ptr<RulesDao> m_rulesDao;
    std::unique_ptr<ProxyGroupsDao> m_proxyGroupsDao;
    std::unique_ptr<IconRecordsDao> m_iconRecordsDao;
};

/// A select that is run once (`get`) or watched: `watch` delivers the result
/// now and again after every committed write to a table the select reads,
/// until the returned handle is destroyed.
template <class T> class Query
{
public:
    using Fetch = std::function<T(SqlSession &)>;

    Query(Database &database, QSet<QString> tables, Fetch fetch)
        : m_database(&database)
        , m_tables(std::move(tables))
        , m_fetch(std::move(fetch))
    {
    }

    [[nodiscard]] QCoro::Task<DbResult<T>> get() const { return m_database->read<T>(m_fetch); }

    [[nodiscard]] std::unique_ptr<QObject> watch(std::function<void(const DbResult<T> &)> onResult) const
    {
        auto handle = std::make_unique<QObject>();
        QObject *context = handle.get();
        Database *database = m_database;
        auto rerun = [database, fetch = m_fetch, context, onResult] {
            database->submit<T>(false, {}, fetch, context, [onResult](DbResult<T> result) { onResult(result); });
        };
        QObject::connect(
            database, &Database::tablesChanged, context, [tables = m_tables, rerun](const QSet<QString> &changed) {
                if (changed.intersects(tables))
                    rerun();
            });
        rerun();
        return handle;
    }

    [[nodiscard]] const QSet<QString> &tables() const { return m_tables; }
    [[nodiscard]] const Fetch &fetch() const { return m_fetch; }

private:
    Database *m_database;
    QSet<QString> m_tables;
    Fetch m_fetch;
};
