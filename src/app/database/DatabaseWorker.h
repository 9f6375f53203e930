#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

#include "database/DatabaseError.h"

class SqlSession;

/// Lives on the database thread and owns the only connection to the file.
/// The connection opens on the first statement: the file is created when
/// missing and its schema created or upgraded to the current version.
class DatabaseWorker final : public QObject
{
    Q_OBJECT

public:
    explicit DatabaseWorker(QString path, QObject *parent = nullptr);
    ~DatabaseWorker() override;

    /// Runs `fn` on the open connection; a write runs in one transaction and,
    /// once committed, announces the tables it wrote. Runs on the worker's thread.
    template <class T>
    DbResult<T> execute(bool write, const QSet<QString> &tables, const std::function<T(SqlSession &)> &fn)
    {
        try {
            SqlSession &session = openedSession();
            if (!write) {
                if constexpr (std::is_void_v<T>) {
                    fn(session);
                    return {};
                } else
                    return fn(session);
            }
            begin(session);
            try {
                if constexpr (std::is_void_v<T>) {
                    fn(session);
                    commit(session, tables);
                    return {};
                } else {
                    T result = fn(session);
                    commit(session, tables);
                    return result;
                }
            } catch (...) {
                rollback(session);
                throw;
            }
        } catch (const SqlFailure &failure) {
            return tl::unexpected(DatabaseError { failure.message() });
        } catch (const std::exception &exception) {
            return tl::unexpected(DatabaseError { QString::fromStdString(exception.what()) });
        }
    }

    /// Closes the connection; the next statement would open it again.
    void close();

Q_SIGNALS:
    /// Emitted on the worker thread after each commit that wrote `tables`.
    void committed(const QSet<QString> &tables);

private:
    SqlSession &openedSession();
    void open();
    void begin(SqlSession &session);
    void commit(SqlSession &session, const QSet<QString> &tables);
    void rollback(SqlSession &session);

    QString m_path;
    QString m_connectionName;
    std::unique_ptr<SqlSession> m_session;
};
