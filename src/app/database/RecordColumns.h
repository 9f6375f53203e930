#pragma once

// The database side of a record's field table (models/FieldTable.h): the
// fields with a column are bound and read in table order, and the write
// record (RecordCompanion) holds each of them present or absent.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <bitset>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "database/ColumnConverters.h"
#include "database/ColumnValue.h"
#include "database/DatabaseError.h"
#include "database/SqlSession.h"
#include "database/TableOps.h"
#include "enum/Enums.h"
#include "models/Ids.h"
#include "models/OrderedMap.h"
#include "models/RecordText.h"
#include "models/Shared.h"
#include "models/SubscriptionInfo.h"

/// Where a stored record lives: specialised next to each table with
/// `fields` (the record's field table), `tableName`, `primaryKey` and
/// `companionName` (the write record's name in its text form).
template <class R> struct StoredRecord;

/// How one field type is bound to its column and read back. Integers as they
/// are, booleans as 0 or 1, date-times as whole seconds, text never as NULL,
/// enums by name, maps, sets and lists as compact JSON.
template <class T> struct ColumnCodec
{
    static constexpr bool isText
        = std::is_same_v<T,
              QString> || std::is_same_v<T, OrderKey> || AppEnum<T> || std::is_same_v<T, TextMap> || std::is_same_v<T, TextSet> || std::is_same_v<T, QStringList> || std::is_same_v<T, SubscriptionInfo>;

    static QVariant bind(const T &value)
    {
        if constexpr (AppEnum<T>)
            return ColumnConverters::enumToSql(value);
        else if constexpr (std::is_same_v<T, TextMap>)
            return ColumnConverters::stringMapToSql(value);
        else if constexpr (std::is_same_v<T, TextSet>)
            return ColumnConverters::stringSetToSql(value);
        else if constexpr (std::is_same_v<T, QStringList>)
            return ColumnConverters::stringListToSql(value);
        else if constexpr (std::is_same_v<T, SubscriptionInfo>)
            return *ColumnConverters::subscriptionInfoToSql(value);
        else
            return ColumnBinder::sqlValue(value);
    }

    /// Reads a column that holds a value; NULL fails the read.
    static T read(const SqlRow &row, int column)
    {
        if constexpr (std::is_same_v<T, qint64>)
            return row.int64(column);
        else if constexpr (std::is_same_v<T, bool>)
            return row.boolean(column);
        else if constexpr (std::is_same_v<T, QString>)
            return row.text(column);
        else if constexpr (std::is_same_v<T, QDateTime>)
            return QDateTime::fromSecsSinceEpoch(row.int64(column));
        else if constexpr (std::is_same_v<T, OrderKey>)
            return OrderKey(row.text(column));
        else if constexpr (AppEnum<T>)
            return orFail(ColumnConverters::enumFromSql<T>(row.text(column)));
        else if constexpr (std::is_same_v<T, TextMap>)
            return orFail(ColumnConverters::stringMapFromSql(row.text(column)));
        else if constexpr (std::is_same_v<T, TextSet>)
            return orFail(ColumnConverters::stringSetFromSql(row.text(column)));
        else if constexpr (std::is_same_v<T, QStringList>)
            return orFail(ColumnConverters::stringListFromSql(row.text(column)));
        else if constexpr (std::is_same_v<T, SubscriptionInfo>)
            return *orFail(ColumnConverters::subscriptionInfoFromSql(row.text(column)));
        else
            return T(row.int64(column)); // a record id
    }

    static QVariant null() { return QVariant(isText ? QMetaType::fromType<QString>() : QMetaType::fromType<qint64>()); }
};

template <class C> struct ColumnCodec<Shared<C>>
{
    static constexpr bool isText = ColumnCodec<C>::isText;
    static QVariant bind(const Shared<C> &value) { return ColumnCodec<C>::bind(*value); }
    static Shared<C> read(const SqlRow &row, int column) { return ColumnCodec<C>::read(row, column); }
    static QVariant null() { return ColumnCodec<C>::null(); }
};

/// A nullable column.
template <class T> struct ColumnCodec<std::optional<T>>
{
    static QVariant bind(const std::optional<T> &value)
    {
        return value ? ColumnCodec<T>::bind(*value) : ColumnCodec<T>::null();
    }
    static std::optional<T> read(const SqlRow &row, int column)
    {
        if (row.isNull(column))
            return std::nullopt;
        return ColumnCodec<T>::read(row, column);
    }
};

namespace RecordColumns
{
    template <class T> constexpr bool isNullable = false;
    template <class T> constexpr bool isNullable<std::optional<T>> = true;

    inline QString columnText(std::string_view name)
    {
        return QString::fromLatin1(name.data(), qsizetype(name.size()));
    }

    /// The field's value as its column binds it (through the codec's own
    /// column form when it has one).
    template <class Field> QVariant bindField(const Field &f, const typename Field::Record &record)
    {
        using Codec = typename Field::CodecType;
        if constexpr (requires { typename Codec::ColumnForm; })
            return ColumnCodec<typename Codec::ColumnForm>::bind(Codec::toColumnForm(record.*(f.member)));
        else
            return ColumnCodec<typename Field::Type>::bind(record.*(f.member));
    }

    template <class Field> typename Field::Type readField(const SqlRow &row, int column)
    {
        using Codec = typename Field::CodecType;
        if constexpr (requires { typename Codec::ColumnForm; })
            return Codec::fromColumnForm(ColumnCodec<typename Codec::ColumnForm>::read(row, column));
        else
            return ColumnCodec<typename Field::Type>::read(row, column);
    }

    /// Calls `visit(field, index)` for each stored field, `index` counting stored fields only.
    template <class Table, class F> void forEachStored(const Table &table, F &&visit)
    {
        int index = 0;
        std::apply(
            [&](const auto &...f) {
                (
                    [&] {
                        if (!f.columnName.empty())
                            visit(f, index++);
                    }(),
                    ...);
            },
            table);
    }

    /// The stored fields' columns, in table order.
    template <class Table> QStringList names(const Table &table)
    {
        QStringList list;
        forEachStored(table, [&](const auto &f, int) { list.append(columnText(f.columnName)); });
        return list;
    }

    /// The columns quoted and joined, in the order fromRow reads them.
    template <class R> QString selectColumns()
    {
        QStringList quoted;
        for (const QString &name : names(StoredRecord<R>::fields))
            quoted.append(sqlName(name));
        return quoted.join(QStringLiteral(", "));
    }

    /// Reads the current row (selected with selectColumns) over a default
    /// record; a value that cannot be decoded fails the read.
    template <class R> R fromRow(const SqlRow &row)
    {
        R record;
        forEachStored(StoredRecord<R>::fields,
            [&](const auto &f, int index) { record.*(f.member) = readField<std::decay_t<decltype(f)>>(row, index); });
        return record;
    }

    /// The table as the generic operations see it: the non-nullable columns
    /// never hold NULL, and an insert must give them all but the primary key.
    template <class R> TableInfo tableInfo()
    {
        TableInfo info { QString::fromLatin1(StoredRecord<R>::tableName), {}, {}, {} };
        for (const char *key : StoredRecord<R>::primaryKey)
            info.primaryKey.append(QString::fromLatin1(key));
        forEachStored(StoredRecord<R>::fields, [&](const auto &f, int) {
            if (isNullable<typename std::decay_t<decltype(f)>::Type>)
                return;
            const QString name = columnText(f.columnName);
            info.notNull.append(name);
            if (!info.primaryKey.contains(name))
                info.required.append(name);
        });
        return info;
    }
}

/// The write record of a stored record: its values, each column present or
/// absent (an absent column is left out of the statement, so an update keeps
/// the stored value). A nullable column set to none writes NULL.
template <class R> class RecordCompanion final
{
public:
    static inline const TableInfo table = RecordColumns::tableInfo<R>();

    /// Every column absent.
    RecordCompanion() = default;

    /// Every column present with the record's value.
    explicit RecordCompanion(R record)
        : m_record(std::move(record))
    {
        m_present.set();
    }

    /// Makes the member's column present with `value`.
    template <class T, class V> RecordCompanion &set(T R::*member, V &&value)
    {
        m_record.*member = std::forward<V>(value);
        m_present.set(indexOf(member));
        return *this;
    }

    /// Leaves the member's column out of the statement.
    template <class T> RecordCompanion &absent(T R::*member)
    {
        m_record.*member = R {}.*member;
        m_present.reset(indexOf(member));
        return *this;
    }

    template <class T> [[nodiscard]] bool isPresent(T R::*member) const { return m_present.test(indexOf(member)); }
    [[nodiscard]] const R &record() const { return m_record; }

    /// The present columns as the statements bind them, in table order.
    [[nodiscard]] SqlColumns toColumns() const
    {
        SqlColumns columns;
        RecordColumns::forEachStored(StoredRecord<R>::fields, [&](const auto &f, int index) {
            if (m_present.test(std::size_t(index)))
                columns.append({ RecordColumns::columnText(f.columnName), RecordColumns::bindField(f, m_record) });
        });
        return columns;
    }

    /// "Name(key: value, ...)" with "absent" for an absent column.
    [[nodiscard]] QString toString() const
    {
        RecordText text(QString::fromLatin1(StoredRecord<R>::companionName));
        RecordColumns::forEachStored(StoredRecord<R>::fields, [&](const auto &f, int index) {
            using Field = std::decay_t<decltype(f)>;
            text.field(QString::fromLatin1(f.key.data(), qsizetype(f.key.size())),
                m_present.test(std::size_t(index)) ? Field::CodecType::text(m_record.*(f.member))
                                                   : QStringLiteral("absent"));
        });
        return text.str();
    }

    bool operator==(const RecordCompanion &) const = default;

private:
    static constexpr std::size_t storedCount
        = std::apply([](const auto &...f) { return (std::size_t(f.columnName.empty() ? 0 : 1) + ... + 0); },
            StoredRecord<R>::fields);

    template <class T> static std::size_t indexOf(T R::*member)
    {
        std::size_t found = storedCount;
        RecordColumns::forEachStored(StoredRecord<R>::fields, [&](const auto &f, int index) {
            if constexpr (std::is_same_v<typename std::decay_t<decltype(f)>::Type, T>)
                if (f.member == member)
                    found = std::size_t(index);
        });
        Q_ASSERT(found < storedCount);
        return found;
    }

    R m_record;
    std::bitset<storedCount> m_present;
};
