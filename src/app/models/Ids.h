#pragma once

// Ids of the stored records and the fractional order keys, each its own type
// so that a rule id cannot be passed where a profile id is expected. They are
// stored and written exactly as the bare number or text they wrap.

#include <QDebug>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <compare>
#include <ostream>

/// A record id: a 64-bit number of one kind of record, told apart by `Tag`.
template <class Tag> class RecordId final
{
public:
    constexpr RecordId() = default;
    constexpr explicit RecordId(qint64 value)
        : m_value(value)
    {
    }

    [[nodiscard]] constexpr qint64 value() const { return m_value; }

    /// The number as text, as records print it.
    [[nodiscard]] QString toString() const { return QString::number(m_value); }

    friend constexpr bool operator==(RecordId, RecordId) = default;
    friend constexpr auto operator<=>(RecordId, RecordId) = default;

    friend size_t qHash(RecordId id, size_t seed = 0) { return qHash(id.m_value, seed); }
    friend QDebug operator<<(QDebug debug, RecordId id)
    {
        QDebugStateSaver saver(debug);
        debug.nospace() << id.m_value;
        return debug;
    }
    friend std::ostream &operator<<(std::ostream &out, RecordId id) { return out << id.m_value; }

    // A JSON number, read back exactly.
    template <class BasicJson> friend void to_json(BasicJson &json, RecordId id) { json = id.m_value; }
    template <class BasicJson> friend void from_json(const BasicJson &json, RecordId &id)
    {
        id = RecordId(json.template get<qint64>());
    }

private:
    qint64 m_value = 0;
};

struct ProfileIdTag;
struct RuleIdTag;
struct ScriptIdTag;
struct GroupIdTag;

using ProfileId = RecordId<ProfileIdTag>;
using RuleId = RecordId<RuleIdTag>;
using ScriptId = RecordId<ScriptIdTag>;
/// The id of a proxy group.
using GroupId = RecordId<GroupIdTag>;

/// A fractional order key: a text that sorts in list order by plain
/// code-unit comparison (see Indexing).
class OrderKey final
{
public:
    OrderKey() = default;
    explicit OrderKey(QString text)
        : m_text(std::move(text))
    {
    }

    [[nodiscard]] const QString &value() const { return m_text; }
    [[nodiscard]] bool isEmpty() const { return m_text.isEmpty(); }
    [[nodiscard]] QString toString() const { return m_text; }

    friend bool operator==(const OrderKey &a, const OrderKey &b) { return a.m_text == b.m_text; }
    friend bool operator<(const OrderKey &a, const OrderKey &b) { return a.m_text < b.m_text; }
    friend bool operator>(const OrderKey &a, const OrderKey &b) { return b < a; }
    friend bool operator<=(const OrderKey &a, const OrderKey &b) { return !(b < a); }
    friend bool operator>=(const OrderKey &a, const OrderKey &b) { return !(a < b); }

    friend size_t qHash(const OrderKey &key, size_t seed = 0) { return qHash(key.m_text, seed); }
    friend QDebug operator<<(QDebug debug, const OrderKey &key) { return debug << key.m_text; }
    friend std::ostream &operator<<(std::ostream &out, const OrderKey &key) { return out << key.m_text.toStdString(); }

    // A JSON string.
    template <class BasicJson> friend void to_json(BasicJson &json, const OrderKey &key) { json = key.m_text; }
    template <class BasicJson> friend void from_json(const BasicJson &json, OrderKey &key)
    {
        key = OrderKey(json.template get<QString>());
    }

private:
    QString m_text;
};
