/*
 * Opens the SQLite connection on demand, brings its schema to the current version and supplies the
 * transaction steps that execute() in the header combines. A set m_session means the connection is
 * open and its schema current. Failures are thrown as SqlFailure, which execute() turns into a
 * DatabaseError.
 */
#include "database/DatabaseWorker.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>

#include <atomic>

#include "database/Schema.h"
#include "database/SqlSession.h"

using namespace Qt::StringLiterals;

namespace
{
    QString nextConnectionName()
    {
        // Qt's connection names are process-wide and adding a name twice replaces the earlier
        // connection, so each worker takes its own number: 0, then 1.
        static std::atomic<int> counter { 0 };
        return u"melvora-database-%1"_s.arg(counter.fetch_add(1));
    }
}

DatabaseWorker::DatabaseWorker(QString path, QObject *parent)
    : QObject(parent)
    , m_path(std::move(path))
    , m_connectionName(nextConnectionName())
{
}

DatabaseWorker::~DatabaseWorker()
{
    close();
}

void DatabaseWorker::close()
{
    if (!m_session)
        return;
    // Qt wants the handles to a connection gone before removeDatabase(), so the session is
    // destroyed first.
    m_session->db().close();
    m_session.reset();
    QSqlDatabase::removeDatabase(m_connectionName);
}

SqlSession &DatabaseWorker::openedSession()
{
    if (!m_session)
        open();
    return *m_session;
}

void DatabaseWorker::open()
{
    if (m_path.isEmpty())
        throw SqlFailure(u"no database path"_s);
    // SQLite creates a missing file but not its missing directories.
    QDir().mkpath(QFileInfo(m_path).absolutePath());

    {
        // The inner block ends this handle's life before removeDatabase() below can run.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connectionName);
        db.setDatabaseName(m_path);
        if (db.open())
            m_session = std::make_unique<SqlSession>(db);
    }
    if (!m_session) {
        // Read before the connection is removed; `false` keeps the lookup from trying to open it
        // again.
        const QString message = QSqlDatabase::database(m_connectionName, false).lastError().text();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw SqlFailure(u"cannot open %1: %2"_s.arg(m_path, message));
    }
    try {
        // Creation and upgrade run in one transaction, so a failure part-way
        // leaves the file exactly as it was and the next opening retries.
        const int version = m_session->userVersion();
        if (version != Schema::version) {
            begin(*m_session);
            try {
                // A new SQLite file has user_version 0, so 0 means there is no schema to upgrade.
                if (version == 0)
                    Schema::create(*m_session);
                else
                    Schema::upgrade(*m_session, version, Schema::version);
                m_session->setUserVersion(Schema::version);
                if (!m_session->db().commit())
                    throw SqlFailure(m_session->db().lastError().text());
            } catch (...) {
                rollback(*m_session);
                throw;
            }
        }
    } catch (...) {
        // Otherwise m_session would stay set and openedSession() would hand out a session whose
        // schema setup had failed.
        close();
        throw;
    }
}

void DatabaseWorker::begin(SqlSession &session)
{
    if (!session.db().transaction())
        throw SqlFailure(u"cannot begin a transaction: "_s + session.db().lastError().text());
}

void DatabaseWorker::commit(SqlSession &session, const QSet<QString> &tables)
{
    if (!session.db().commit())
        throw SqlFailure(u"cannot commit: "_s + session.db().lastError().text());
    // Reached only after a successful commit, so watchers never re-run for a write that was rolled
    // back.
    if (!tables.isEmpty())
        Q_EMIT committed(tables);
}

void DatabaseWorker::rollback(SqlSession &session)
{
    session.db().rollback();
}
