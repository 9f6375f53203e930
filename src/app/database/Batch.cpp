/*
 * Collects statements and callbacks along with the tables they write, then replays them in queue
 * order on one session.
 */
#include "database/Batch.h"

#include <QScopeGuard>

#include "database/SqlSession.h"

void Batch::add(const QString &table, const QString &sql, const QVariantList &params)
{
    m_tables.insert(table);
    m_steps.append([sql, params](SqlSession &session) { session.execPrepared(sql, params); });
}

void Batch::addStep(const QSet<QString> &tables, Step step)
{
    m_tables.unite(tables);
    m_steps.append(std::move(step));
}

void Batch::run(SqlSession &session) const
{
    // A guard, so the prepared statements are released even when a step throws.
    const auto release = qScopeGuard([&session] { session.releasePrepared(); });
    for (const auto &step : m_steps)
        step(session);
}
