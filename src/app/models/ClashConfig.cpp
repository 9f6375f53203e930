#include "models/ClashConfig.h"

#include "models/FieldTable.h"
#include "json/Json.h"

namespace
{
    QString elementPath(std::string_view key, std::size_t index)
    {
        return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())) + u'[' + QString::number(index)
            + u']';
    }

    template <class T, class Decode> QList<T> recordList(const Json &value, std::string_view key, Decode decode)
    {
        if (!value.is_array())
            JsonValue::wrongType(key, "array", value);
        QList<T> list;
        list.reserve(static_cast<qsizetype>(value.size()));
        std::size_t index = 0;
        for (const Json &item : value) {
            // The element's path is built only for an error: these lists run
            // to tens of thousands.
            auto decoded = decode(item);
            if (!decoded)
                requireDecoded(std::move(decoded), elementPath(key, index));
            list.append(std::move(*decoded));
            ++index;
        }
        return list;
    }

    tl::expected<Rule, QString> parseRuleLine(const Json &line, Snowflake &ids)
    {
        if (!line.is_string())
            return tl::unexpected(QStringLiteral("expected string, got ") + QLatin1StringView(line.type_name()));
        const auto &text = line.get_ref<const std::string &>();
        return Rule::parse(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), ids);
    }

    /// A section of named entries (providers, sub-rules), kept as its names in
    /// document order and written as a list of them.
    struct SectionNamesCodec : FieldCodec<QStringList>
    {
        static QStringList decode(const Json &value, std::string_view key) { return JsonValue::objectKeys(value, key); }
    };

    // Groups and rules draw new ids as they are read, which a codec has no way
    // to: fromJson reads these two itself, first as listed, then the rest.
    const auto clashIdDrawingFields = std::tuple(
        field(&ClashConfig::proxyGroups, "proxy-groups").shownAs("proxyGroups"), field(&ClashConfig::rules, "rules"));
    const auto clashPlainFields = std::tuple(field(&ClashConfig::proxies, "proxies"),
        field<SectionNamesCodec>(&ClashConfig::proxyProviders, "proxy-providers").shownAs("proxyProviders"),
        field<SectionNamesCodec>(&ClashConfig::ruleProviders, "rule-providers").shownAs("ruleProviders"),
        field<SectionNamesCodec>(&ClashConfig::subRules, "sub-rules").shownAs("subRules"),
        field(&ClashConfig::proxyTypeMap, "proxyTypeMap"));
    const auto clashConfigFields = std::tuple_cat(clashIdDrawingFields, clashPlainFields);
}

tl::expected<ClashConfig, QString> ClashConfig::fromJson(const Json &json, Snowflake &ids)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        const auto &[groupsField, rulesField] = clashIdDrawingFields;
        QList<ProxyGroup> groups;
        if (const Json *value = fields.find(groupsField.key))
            groups = recordList<ProxyGroup>(
                *value, groupsField.key, [&ids](const Json &item) { return ProxyGroup::fromJson(item, ids); });
        QList<Rule> rules;
        if (const Json *value = fields.find(rulesField.key))
            rules = recordList<Rule>(
                *value, rulesField.key, [&ids](const Json &item) { return parseRuleLine(item, ids); });
        ClashConfig config = FieldTable::fromJson<ClashConfig>(json, clashPlainFields);
        config.proxyGroups = std::move(groups);
        config.rules = std::move(rules);
        return config;
    });
}

MELVORA_RECORD_TO_JSON(ClashConfig, clashConfigFields)

MELVORA_RECORD_TEXT_AND_HASH(ClashConfig, clashConfigFields)
