#pragma once

// The database side of a record's field table (models/FieldTable.h): the
// fields with a column are bound and read in table order, and the write
// record (RecordCompanion) holds each of them present or absent.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <tl/expected.hpp>

#include <array>
#include <bitset>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "database/ColumnConverters.h"
#include "database/DatabaseError.h"
#include "database/SqlSession.h"
#include "database/TableOps.h"
#include "enum/Enums.h"
#include "models/FieldTable.h"
#include "models/Ids.h"
#include "models/OrderedMap.h"
#include "models/RecordText.h"
#include "models/Shared.h"
#include "models/SubscriptionInfo.h"

/// Where a stored record lives: specialised next to each table with
/// `fields` (the record's field table), `tableName` and `companionName` (the
/// write record's name in its text form), and optionally `primaryKey` (the
/// column "id" when not given) and `defaulted`: NOT NULL columns the schema
/// gives a default, so an insert may leave them out.
template <class R> struct StoredRecord;

/// A column the record does not hold but derives from its other fields (a
/// link's key): bound from `getter`, selected with the others, never read back.
template <class R, class T> struct DerivedColumn
{
    using Record = R;
    using Type = T;
    using CodecType = FieldCodec<T>;

    T (R::*getter)() const;
    std::string_view key;
    std::string_view columnName;

    [[nodiscard]] QString textKey() const { return QString::fromLatin1(key.data(), qsizetype(key.size())); }
    [[nodiscard]] T valueIn(const R &record) const { return (record.*getter)(); }
};

template <class R, class T>
constexpr DerivedColumn<R, T> derivedColumn(T (R::*getter)() const, std::string_view key, std::string_view column)
{
    return { getter, key, column };
}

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
        else if constexpr (std::is_same_v<T, bool>)
            return value ? 1 : 0;
        else if constexpr (std::is_same_v<T, QString>)
            return TableOps::text(value);
        else if constexpr (std::is_same_v<T, OrderKey>)
            return TableOps::text(value.value());
        else if constexpr (std::is_same_v<T, QDateTime>)
            return value.toSecsSinceEpoch();
        else if constexpr (std::is_same_v<T, qint64>)
            return value;
        else
            return value.value(); // a record id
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

    template <class T> constexpr bool isExpected = false;
    template <class T, class E> constexpr bool isExpected<tl::expected<T, E>> = true;

    template <class Field> constexpr bool isDerived = false;
    template <class R, class T> constexpr bool isDerived<DerivedColumn<R, T>> = true;

    /// The table with the field at `Front` moved first: for a record whose
    /// columns are stored in another order than its JSON keys.
    template <std::size_t Front, class Table> constexpr auto withFirst(const Table &table)
    {
        return [&]<std::size_t... I>(std::index_sequence<I...>)
        {
            return std::tuple_cat(std::tuple(std::get<Front>(table)), [&] {
                if constexpr (I == Front)
                    return std::tuple<>();
                else
                    return std::tuple(std::get<I>(table));
            }()...);
        }
        (std::make_index_sequence<std::tuple_size_v<Table>>());
    }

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
            return ColumnCodec<typename Codec::ColumnForm>::bind(Codec::toColumnForm(f.valueIn(record)));
        else
            return ColumnCodec<typename Field::Type>::bind(f.valueIn(record));
    }

    template <class Field> typename Field::Type readField(const SqlRow &row, int column)
    {
        using Codec = typename Field::CodecType;
        if constexpr (requires { typename Codec::ColumnForm; }) {
            auto value = Codec::fromColumnForm(ColumnCodec<typename Codec::ColumnForm>::read(row, column));
            if constexpr (isExpected<decltype(value)>)
                return orFail(std::move(value));
            else
                return value;
        } else
            return ColumnCodec<typename Field::Type>::read(row, column);
    }

    template <class Field> constexpr bool isTextColumn()
    {
        using Codec = typename Field::CodecType;
        if constexpr (requires { typename Codec::ColumnForm; })
            return ColumnCodec<typename Codec::ColumnForm>::isText;
        else
            return ColumnCodec<typename Field::Type>::isText;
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

    /// The number of columns selectColumns gives.
    template <class R> constexpr int columnCount()
    {
        return std::apply(
            [](const auto &...f) { return (int(f.columnName.empty() ? 0 : 1) + ... + 0); }, StoredRecord<R>::fields);
    }

    /// The columns quoted and joined, in the order fromRow reads them, each
    /// after `prefix` ("r." for a table aliased r in a join).
    template <class R> QString selectColumns(const QString &prefix = {})
    {
        QStringList quoted;
        for (const QString &name : names(StoredRecord<R>::fields))
            quoted.append(prefix + sqlName(name));
        return quoted.join(QStringLiteral(", "));
    }

    /// Reads the columns of selectColumns starting at column `first` over a
    /// default record; a value that cannot be decoded fails the read.
    template <class R> R fromRowAt(const SqlRow &row, int first)
    {
        R record;
        forEachStored(StoredRecord<R>::fields, [&](const auto &f, int index) {
            using Field = std::decay_t<decltype(f)>;
            if constexpr (!isDerived<Field>)
                record.*(f.member) = readField<Field>(row, first + index);
        });
        return record;
    }

    /// Reads the current row, selected with selectColumns.
    template <class R> R fromRow(const SqlRow &row)
    {
        return fromRowAt<R>(row, 0);
    }

    /// The table as the generic operations see it: the non-nullable columns
    /// never hold NULL, and an insert must give them all but an integer
    /// primary key and the defaulted ones.
    template <class R> TableInfo tableInfo()
    {
        TableInfo info { QString::fromLatin1(StoredRecord<R>::tableName), {}, {}, {} };
        if constexpr (requires { StoredRecord<R>::primaryKey; })
            for (const char *key : StoredRecord<R>::primaryKey)
                info.primaryKey.append(QString::fromLatin1(key));
        else
            info.primaryKey.append(QStringLiteral("id"));
        QStringList defaulted;
        if constexpr (requires { StoredRecord<R>::defaulted; })
            for (const char *column : StoredRecord<R>::defaulted)
                defaulted.append(QString::fromLatin1(column));
        forEachStored(StoredRecord<R>::fields, [&](const auto &f, int) {
            using Field = std::decay_t<decltype(f)>;
            if constexpr (!isNullable<typename Field::Type>) {
                const QString name = columnText(f.columnName);
                info.notNull.append(name);
                // SQLite numbers an integer primary key left out; a text one must be given.
                const bool numbered = info.primaryKey.contains(name) && !isTextColumn<Field>();
                if (!numbered && !defaulted.contains(name))
                    info.required.append(name);
            }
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
            text.field(f.textKey(),
                m_present.test(std::size_t(index)) ? Field::CodecType::text(f.valueIn(m_record))
                                                   : QStringLiteral("absent"));
        });
        return text.str();
    }

    bool operator==(const RecordCompanion &) const = default;

private:
    static constexpr std::size_t storedCount = std::size_t(RecordColumns::columnCount<R>());

    template <class T> static std::size_t indexOf(T R::*member)
    {
        std::size_t found = storedCount;
        RecordColumns::forEachStored(StoredRecord<R>::fields, [&](const auto &f, int index) {
            using Field = std::decay_t<decltype(f)>;
            if constexpr (!RecordColumns::isDerived<Field> && std::is_same_v<typename Field::Type, T>)
                if (f.member == member)
                    found = std::size_t(index);
        });
        Q_ASSERT(found < storedCount);
        return found;
    }

    R m_record;
    std::bitset<storedCount> m_present;
};
