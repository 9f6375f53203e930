/*
 * Reads loosely typed JSON values as text, integers, numbers and flags, answering unusable input
 * with 0, false or nothing. The readers take pointers in which null means a missing key, so a
 * result of member() can be passed straight on. lenientInt() converts numbers directly and sends
 * the rest through text() and parseInteger(); the optional readers ask isPresent() first, which
 * keeps a missing value apart from 0.
 */
#include "melvora/MelvoraJson.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <QLocale>

using namespace Qt::StringLiterals;

namespace MelvoraJson
{
    const Json *member(const Json &object, const char *key)
    {
        if (!object.is_object())
            return nullptr;
        const auto found = object.find(key);
        // The pointer leads into `object` itself, so it is valid only while that object lives
        // unchanged.
        return found == object.end() ? nullptr : &*found;
    }

    const Json *member(const Json *object, const char *key)
    {
        return object ? member(*object, key) : nullptr;
    }

    bool isPresent(const Json *value)
    {
        return value && !value->is_null();
    }

    QString text(const Json &value)
    {
        switch (value.type()) {
        case Json::value_t::string:
            return QString::fromStdString(value.get_ref<const std::string &>());
        case Json::value_t::boolean:
            return value.get<bool>() ? u"true"_s : u"false"_s;
        case Json::value_t::null:
        case Json::value_t::discarded:
            return u"null"_s;
        case Json::value_t::number_integer:
            return QString::number(value.get<qint64>());
        case Json::value_t::number_unsigned:
            return QString::number(value.get<quint64>());
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            if (std::isnan(number))
                return u"NaN"_s;
            if (std::isinf(number))
                return number > 0 ? u"Infinity"_s : u"-Infinity"_s;
            // Whole numbers below 1e21 are written without an exponent: 5.0 gives "5.0". Others
            // get the shortest text that reads back as the same number, such as "1.5" or "1e+21".
            if (number == std::trunc(number) && std::fabs(number) < 1e21)
                return QString::number(number, 'f', 0) + u".0"_s;
            // The shortest form of a double needs at most 24 characters, so the conversion cannot
            // run out of room.
            char buffer[64];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, number);
            return QString::fromLatin1(buffer, written.ptr - buffer);
        }
        default:
            // Arrays and objects become compact JSON. The replace handler substitutes invalid
            // UTF-8, where the default one would throw.
            return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
        }
    }

    std::optional<QString> optionalText(const Json *value)
    {
        if (!isPresent(value))
            return std::nullopt;
        return text(*value);
    }

    std::optional<qint64> parseInteger(const QString &text)
    {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            return std::nullopt;
        qsizetype at = 0;
        if (trimmed.at(0) == u'+' || trimmed.at(0) == u'-')
            at = 1;
        // A sign alone has no digits and gives nothing.
        if (at >= trimmed.size())
            return std::nullopt;
        for (qsizetype i = at; i < trimmed.size(); ++i) {
            if (trimmed.at(i) < u'0' || trimmed.at(i) > u'9')
                return std::nullopt;
        }
        bool ok = false;
        const qint64 number = trimmed.toLongLong(&ok, 10);
        // Digits beyond the 64-bit range fail here: "9223372036854775808" gives nothing and is not
        // clamped.
        if (!ok)
            return std::nullopt;
        return number;
    }

    std::optional<double> parseDouble(const QString &text)
    {
        bool ok = false;
        const double number = QLocale::c().toDouble(text.trimmed(), &ok);
        if (!ok)
            return std::nullopt;
        return number;
    }

    qint64 truncated(double value)
    {
        if (std::isnan(value))
            return 0;
        const double whole = std::trunc(value);
        // The limit is 2^63, one above the largest qint64, which a double cannot hold exactly.
        // Casting a value outside the range is undefined, so both ends, infinities included, are
        // caught before the cast.
        if (whole >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (whole <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(whole);
    }

    qint64 roundHalfAwayFromZero(double value)
    {
        // std::round rounds halves away from zero.
        return truncated(std::round(value));
    }

    qint64 lenientInt(const Json *value)
    {
        if (value) {
            // is_number_integer() also holds for unsigned numbers. Those above the signed maximum
            // are clamped, as a plain cast would turn them negative.
            if (value->is_number_integer())
                return value->is_number_unsigned() ? static_cast<qint64>(std::min<quint64>(
                           value->get<quint64>(), static_cast<quint64>(std::numeric_limits<qint64>::max())))
                                                   : value->get<qint64>();
            if (value->is_number_float())
                return truncated(value->get<double>());
        }
        // An absent value goes in as "null", which does not parse and so gives 0. The text " 12 "
        // gives 12, but "1.5" gives 0 although the number 1.5 gives 1.
        return parseInteger(value ? text(*value) : u"null"_s).value_or(0);
    }

    std::optional<qint64> optionalLenientInt(const Json *value)
    {
        if (!isPresent(value))
            return std::nullopt;
        return lenientInt(value);
    }

    bool lenientFlag(const Json *value)
    {
        if (!value)
            return false;
        if (value->is_boolean())
            return value->get<bool>();
        // Compared as a double, so 1 and 1.0 both count, while 2 and the text "1" do not.
        if (value->is_number())
            return value->get<double>() == 1.0;
        return false;
    }

    bool isExactlyTrue(const Json *value)
    {
        return value && value->is_boolean() && value->get<bool>();
    }
}
