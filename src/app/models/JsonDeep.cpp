/*
 * Compares, hashes and prints JSON values by content, each by recursing through objects and
 * arrays. Equality and hash must change together: whatever compares equal has to hash equal, which
 * is why numbers share one hash path whatever their stored type, and why object entries are hashed
 * without regard to order.
 */
#include "models/JsonDeep.h"
#include "json/Json.h"

#include <QHash>
#include <QStringList>

#include <cmath>
#include <cstdint>

namespace JsonDeepDetail
{
    // The shifts of the seed make the result depend on order, so a chain of calls tells [1, 2]
    // from [2, 1].
    size_t combine(size_t seed, size_t hash)
    {
        return seed ^ (hash + 0x9e3779b9 + (seed << 6) + (seed >> 2));
    }

    double numberValue(const Json &value)
    {
        if (value.is_number_unsigned())
            return static_cast<double>(value.get<std::uint64_t>());
        if (value.is_number_integer())
            return static_cast<double>(value.get<std::int64_t>());
        return value.get<double>();
    }

    // Mathematical comparison; the library's own compares a negative integer
    // equal to its unsigned wrap-around.
    bool numbersEqual(const Json &lhs, const Json &rhs)
    {
        // With a float on either side both become doubles, so 1 equals 1.0. Two integers never
        // take this path: 2^53 and 2^53 + 1 would round to the same double.
        if (lhs.is_number_float() || rhs.is_number_float())
            return numberValue(lhs) == numberValue(rhs);
        if (lhs.is_number_unsigned() != rhs.is_number_unsigned()) {
            const Json &signedValue = lhs.is_number_unsigned() ? rhs : lhs;
            const Json &unsignedValue = lhs.is_number_unsigned() ? lhs : rhs;
            const auto number = signedValue.get<std::int64_t>();
            // The sign is tested before the cast, because -1 cast to unsigned would equal the
            // largest 64-bit value.
            return number >= 0 && static_cast<std::uint64_t>(number) == unsignedValue.get<std::uint64_t>();
        }
        return lhs == rhs;
    }
}

bool jsonDeepEquals(const Json &lhs, const Json &rhs)
{
    if (lhs.is_object() && rhs.is_object()) {
        if (lhs.size() != rhs.size())
            return false;
        // Keys are unique and the sizes match, so finding each left key on the right is enough; no
        // second pass is needed.
        for (const auto &[key, value] : lhs.items()) {
            const auto it = rhs.find(key);
            if (it == rhs.end() || !jsonDeepEquals(value, *it))
                return false;
        }
        return true;
    }
    if (lhs.is_array() && rhs.is_array()) {
        if (lhs.size() != rhs.size())
            return false;
        for (std::size_t i = 0; i < lhs.size(); ++i)
            if (!jsonDeepEquals(lhs[i], rhs[i]))
                return false;
        return true;
    }
    if (lhs.is_number() && rhs.is_number())
        return JsonDeepDetail::numbersEqual(lhs, rhs);
    return lhs == rhs;
}

size_t jsonDeepHash(const Json &value, size_t seed)
{
    using namespace JsonDeepDetail;
    switch (value.type()) {
    case Json::value_t::object: {
        // Order-independent: a sum over the entries.
        size_t sum = 0;
        for (const auto &[key, item] : value.items())
            sum += combine(qHash(QByteArrayView(key.data(), static_cast<qsizetype>(key.size()))), jsonDeepHash(item));
        // The seed enters once, outside the sum. The constants 7, 5, 3, 2 and 1 used in this
        // function mark the kind of value, so an empty object and an empty array start from
        // different states.
        return combine(combine(seed, 7), sum);
    }
    case Json::value_t::array: {
        size_t hash = combine(seed, 5);
        for (const Json &item : value)
            hash = combine(hash, jsonDeepHash(item));
        return hash;
    }
    case Json::value_t::string: {
        const auto &text = value.get_ref<const std::string &>();
        return combine(seed, qHash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size()))));
    }
    case Json::value_t::boolean:
        return combine(seed, value.get<bool>() ? 3 : 2);
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
        // Integers and floats of the same value are equal, so all hash as a
        // double; 0.0 and -0.0 are equal too.
        const double number = numberValue(value);
        // Large integers that differ may round to one double and share a hash; that is only a
        // collision, as numbersEqual still tells them apart.
        return combine(seed, number == 0.0 ? 0 : qHash(number));
    }
    default:
        // Null and the remaining kinds share one hash, leaving equality to separate them.
        return combine(seed, 1);
    }
}

QString jsonValueText(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string:
        // Strings are printed without quotes or escapes at every depth, so the text "1" and the
        // number 1 look alike and the result cannot be parsed back as JSON.
        return QString::fromStdString(value.get_ref<const std::string &>());
    case Json::value_t::array: {
        QStringList parts;
        for (const Json &item : value)
            parts.append(jsonValueText(item));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Json::value_t::object: {
        QStringList parts;
        for (const auto &[key, item] : value.items())
            parts.append(QString::fromStdString(key) + QStringLiteral(": ") + jsonValueText(item));
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    // dump() would print a marker of its own for a discarded value, so it is shown as null here.
    case Json::value_t::discarded:
        return QStringLiteral("null");
    default:
        return QString::fromStdString(value.dump());
    }
}
