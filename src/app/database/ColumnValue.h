#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

#include "database/TableOps.h"
#include "models/Ids.h"
#include "models/IsoDateTime.h"
#include "models/RecordText.h"

/// One column of a write record: absent (the statement leaves the column
/// out) or present with a value. A nullable column has an optional value
/// type, so present-as-NULL is present with none.
template <class T> class ColumnValue final
{
public:
    /// Absent.
    ColumnValue() = default;

    /// Present. Implicit, so that assigning a value to a column makes it present.
    template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, ColumnValue> && std::convertible_to<U &&, T>)
        ColumnValue(U &&value)
        : m_value(std::in_place, std::forward<U>(value))
    {
    }

    [[nodiscard]] static ColumnValue absent() { return {}; }

    [[nodiscard]] bool isPresent() const { return m_value.has_value(); }
    [[nodiscard]] const T &operator*() const { return *m_value; }
    [[nodiscard]] const T *operator->() const { return &*m_value; }

    /// "absent", or the value's text ("null" for a present NULL).
    [[nodiscard]] QString toString() const
    {
        if (!m_value)
            return QStringLiteral("absent");
        if constexpr (std::is_same_v<T, QDateTime>)
            return IsoDateTime::format(*m_value);
        else if constexpr (std::is_same_v<T, std::optional<QDateTime>>)
            return *m_value ? IsoDateTime::format(**m_value) : QStringLiteral("null");
        else
            return recordValueText(*m_value);
    }

    bool operator==(const ColumnValue &) const = default;

private:
    std::optional<T> m_value;
};

/// The binding side of a write record: present columns, in column order.
class ColumnBinder final
{
public:
    /// Adds the column when present, its value turned into what SQLite binds
    /// by `toSql` (a present NULL becomes a NULL parameter).
    template <class T, class F> ColumnBinder &add(const QString &name, const ColumnValue<T> &value, F &&toSql)
    {
        if (value.isPresent())
            m_columns.append({ name, std::forward<F>(toSql)(*value) });
        return *this;
    }

    /// Adds the column with the standard mapping of its type.
    template <class T> ColumnBinder &add(const QString &name, const ColumnValue<T> &value)
    {
        return add(name, value, [](const T &item) { return sqlValue(item); });
    }

    [[nodiscard]] SqlColumns take() { return std::move(m_columns); }

    // What the columns store: integers as they are, booleans as 0 or 1,
    // date-times as whole seconds, text never as NULL.
    static QVariant sqlValue(qint64 value) { return value; }
    static QVariant sqlValue(bool value) { return value ? 1 : 0; }
    static QVariant sqlValue(const QString &value) { return TableOps::text(value); }
    static QVariant sqlValue(const QDateTime &value) { return value.toSecsSinceEpoch(); }
    template <class Tag> static QVariant sqlValue(RecordId<Tag> id) { return id.value(); }
    static QVariant sqlValue(const OrderKey &key) { return TableOps::text(key.value()); }

    template <class T> static QVariant sqlValue(const std::optional<T> &value)
    {
        if (value)
            return sqlValue(*value);
        if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, OrderKey>)
            return QVariant(QMetaType::fromType<QString>());
        else
            return QVariant(QMetaType::fromType<qint64>());
    }

private:
    SqlColumns m_columns;
};
