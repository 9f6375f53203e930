#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <stdexcept>

/// Why a database operation failed: SQLite's message, a constraint, or a
/// stored value that cannot be read back.
struct DatabaseError
{
    QString message;

    bool operator==(const DatabaseError &) const = default;
};

template <class T> using DbResult = tl::expected<T, DatabaseError>;

/// Thrown by worker-side code only; the worker turns it into a DatabaseError
/// before anything leaves the database thread.
class SqlFailure : public std::runtime_error
{
public:
    explicit SqlFailure(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    [[nodiscard]] const QString &message() const { return m_message; }

private:
    QString m_message;
};

/// The value, or a SqlFailure with the error: for worker-side readers that
/// stop a query at the first unreadable column.
template <class T> T orFail(tl::expected<T, QString> value)
{
    if (!value)
        throw SqlFailure(value.error());
    return std::move(*value);
}
