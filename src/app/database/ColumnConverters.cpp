/*
 * Stores collections and subscription info as JSON text and reads them back. Reading goes through
 * parse and parseKind, which check the syntax and the outer kind, and then each element is checked
 * before it is taken over. Failures travel back as error strings that mostly quote the offending
 * text. Rule actions do not use JSON and go straight to their codec.
 */
#include "database/ColumnConverters.h"

#include "models/RuleFields.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace ColumnConverters
{
    namespace
    {
        QString dump(const Json &json)
        {
            return QString::fromStdString(json.dump());
        }

        tl::expected<Json, QString> parse(const QString &text)
        {
            // The last argument turns exceptions off: malformed text gives a discarded value,
            // which becomes an error below.
            Json json = Json::parse(text.toStdString(), nullptr, false);
            if (json.is_discarded())
                return tl::unexpected(u"not JSON: "_s + text);
            return json;
        }

        /// The text parsed, when it holds JSON of the kind `isKind` accepts.
        tl::expected<Json, QString> parseKind(
            const QString &text, bool (Json::*isKind)() const noexcept, const QString &kindName)
        {
            auto json = parse(text);
            // A failed parse skips this check and returns its own error unchanged. Valid JSON of
            // the wrong kind fails here: {} read as an array gives "not a JSON array: {}".
            if (json && !((*json).*isKind)())
                return tl::unexpected(u"not a JSON "_s + kindName + u": "_s + text);
            return json;
        }

        template <typename Strings> QString stringArrayToSql(const Strings &values)
        {
            // Started as an array because a default Json is null: an empty collection has to be
            // written as [] for stringArray to accept it again.
            Json json = Json::array();
            for (const QString &value : values)
                json.push_back(value.toStdString());
            return dump(json);
        }

        tl::expected<QStringList, QString> stringArray(const QString &text)
        {
            auto json = parseKind(text, &Json::is_array, u"array"_s);
            if (!json)
                return tl::unexpected(json.error());
            QStringList list;
            list.reserve(static_cast<qsizetype>(json->size()));
            // One bad element fails the whole read: ["a", 1] gives an error, not a list holding
            // just "a".
            for (const Json &item : *json) {
                if (!item.is_string())
                    return tl::unexpected(u"array element is not a string: "_s + text);
                list.append(QString::fromStdString(item.get_ref<const std::string &>()));
            }
            return list;
        }
    }

    QString stringSetToSql(const TextSet &set)
    {
        return stringArrayToSql(set);
    }

    tl::expected<TextSet, QString> stringSetFromSql(const QString &text)
    {
        // The conversion runs only on success; an error from stringArray passes through as it is.
        return stringArray(text).map([](const QStringList &list) {
            TextSet set;
            for (const QString &value : list)
                set.insert(value);
            return set;
        });
    }

    QString stringMapToSql(const TextMap &map)
    {
        // An explicit object, so that an empty map is written as {} and not as null, which
        // stringMapFromSql would reject.
        Json json = Json::object();
        for (const auto &[key, value] : map)
            json[key.toStdString()] = value.toStdString();
        return dump(json);
    }

    tl::expected<TextMap, QString> stringMapFromSql(const QString &text)
    {
        auto json = parseKind(text, &Json::is_object, u"object"_s);
        if (!json)
            return tl::unexpected(json.error());
        TextMap map;
        // As with arrays, a single value of another type, such as {"a": 1}, fails the whole map.
        for (const auto &[key, value] : json->items()) {
            if (!value.is_string())
                return tl::unexpected(u"map value is not a string: "_s + text);
            map.insert(QString::fromStdString(key), QString::fromStdString(value.get_ref<const std::string &>()));
        }
        return map;
    }

    QString stringListToSql(const QStringList &list)
    {
        return stringArrayToSql(list);
    }

    tl::expected<QStringList, QString> stringListFromSql(const QString &text)
    {
        return stringArray(text);
    }

    std::optional<QString> subscriptionInfoToSql(const std::optional<SubscriptionInfo> &info)
    {
        if (!info)
            return std::nullopt;
        return dump(info->toJson());
    }

    tl::expected<std::optional<SubscriptionInfo>, QString> subscriptionInfoFromSql(const std::optional<QString> &text)
    {
        // A NULL column is a successful read with no value. The text "null" is different: it
        // parses, but is not an object and so is an error.
        if (!text)
            return std::nullopt;
        auto json = parseKind(*text, &Json::is_object, u"object"_s);
        if (!json)
            return tl::unexpected(json.error());
        auto info = SubscriptionInfo::fromJson(*json);
        if (!info)
            return tl::unexpected(info.error());
        // Wrapped explicitly, so that the result is a success holding a present value.
        return std::optional<SubscriptionInfo>(*info);
    }

    QString ruleActionToSql(RuleAction action)
    {
        return RuleActionCodec::toColumnForm(action);
    }

    RuleAction ruleActionFromSql(const QString &text)
    {
        return RuleActionCodec::fromColumnForm(text);
    }
}
