#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class SqlSession;

/// Statements queued by callers and run later, in order, as one transaction
/// on the database thread, with one change notification after the commit.
class Batch
{
public:
    using Step = std::function<void(SqlSession &)>;

    /// Queues one statement that writes `table`.
    void add(const QString &table, const QString &sql, const QVariantList &params = {});

    /// Queues worker-side code that writes the given tables.
    void addStep(const QSet<QString> &tables, Step step);

    [[nodiscard]] const QSet<QString> &tables() const { return m_tables; }
    [[nodiscard]] bool isEmpty() const { return m_steps.isEmpty(); }
    [[nodiscard]] qsizetype size() const { return m_steps.size(); }

    /// Runs every step; throws on the first failure (the caller rolls back).
    /// Steps with the same statement text share one prepared statement.
    void run(SqlSession &session) const;

    /// The text of the last upsert queued and the table and columns it
    /// writes: rows come one at a time, mostly of one shape, and building
    /// the text per row was a large part of a restore.
    struct UpsertText
    {
        QString table;
        QStringList columns;
        QString sql;
    };
    [[nodiscard]] UpsertText &lastUpsert() { return m_lastUpsert; }

private:
    QList<Step> m_steps;
    QSet<QString> m_tables;
    UpsertText m_lastUpsert;
};
