#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <QCoroTask>
#include <gtest/gtest.h>

#include <memory>

#include "RunTask.h"
#include "database/Database.h"

/// A database on a fresh file in a temporary folder, plus a second, plain
/// connection for looking at (or preparing) the file directly.
class DatabaseFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("database.sqlite"));
    }

    void TearDown() override
    {
        m_database.reset();
        closeRaw();
    }

    Database &db()
    {
        if (!m_database)
            m_database = std::make_unique<Database>(m_path);
        return *m_database;
    }

    void reopen() { m_database.reset(); }

    /// Runs a statement on the plain connection (preparing fixtures).
    void rawExec(const QString &sql, const QVariantList &params = {})
    {
        QSqlQuery query(raw());
        ASSERT_TRUE(query.prepare(sql)) << sql.toStdString();
        for (qsizetype i = 0; i < params.size(); ++i)
            query.bindValue(static_cast<int>(i), params.at(i));
        ASSERT_TRUE(query.exec()) << sql.toStdString();
    }

    /// The rows of a select on the plain connection, each as a list of values.
    QList<QVariantList> rawRows(const QString &sql, const QVariantList &params = {})
    {
        QSqlQuery query(raw());
        EXPECT_TRUE(query.prepare(sql)) << sql.toStdString();
        for (qsizetype i = 0; i < params.size(); ++i)
            query.bindValue(static_cast<int>(i), params.at(i));
        EXPECT_TRUE(query.exec()) << sql.toStdString();
        QList<QVariantList> rows;
        while (query.next()) {
            QVariantList row;
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i));
            rows.append(row);
        }
        return rows;
    }

    QVariant rawValue(const QString &sql, const QVariantList &params = {})
    {
        const auto rows = rawRows(sql, params);
        return rows.isEmpty() ? QVariant() : rows.first().value(0);
    }

    void closeRaw()
    {
        if (m_rawName.isEmpty())
            return;
        QSqlDatabase::database(m_rawName, false).close();
        QSqlDatabase::removeDatabase(m_rawName);
        m_rawName.clear();
    }

    QSqlDatabase raw()
    {
        if (m_rawName.isEmpty()) {
            static int counter = 0;
            m_rawName = QStringLiteral("test-raw-%1").arg(++counter);
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_rawName);
            db.setDatabaseName(m_path);
            EXPECT_TRUE(db.open());
        }
        return QSqlDatabase::database(m_rawName, false);
    }

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<Database> m_database;
    QString m_rawName;
};

/// The names of groups, in list order.
inline QStringList groupNames(const QList<ProxyGroup> &groups)
{
    QStringList list;
    for (const ProxyGroup &g : groups)
        list.append(g.name);
    return list;
}

/// An order key from its text, absent stays absent.
inline std::optional<OrderKey> orderKeyOf(std::optional<QString> text)
{
    return text ? std::optional(OrderKey(std::move(*text))) : std::nullopt;
}

/// The ids of records, in list order.
template <class T> QList<qint64> idsOf(const QList<T> &records)
{
    QList<qint64> list;
    for (const T &record : records)
        list.append(record.id.value());
    return list;
}
