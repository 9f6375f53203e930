#include "models/ClashConfig.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

namespace
{
    QString elementPath(std::string_view key, std::size_t index)
    {
        return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())) + u'[' + QString::number(index)
            + u']';
    }

    template <class T, class Decode> QList<T> recordList(const JsonFields &fields, std::string_view key, Decode decode)
    {
        const Json *value = fields.find(key);
        if (!value)
            return {};
        if (!value->is_array())
            JsonValue::wrongType(key, "array", *value);
        QList<T> list;
        list.reserve(static_cast<qsizetype>(value->size()));
        std::size_t index = 0;
        for (const Json &item : *value) {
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

    QStringList sectionNames(const JsonFields &fields, std::string_view key)
    {
        const Json *value = fields.find(key);
        return value ? JsonValue::objectKeys(*value, key) : QStringList {};
    }

    tl::expected<Rule, QString> parseRuleLine(const Json &line, Snowflake &ids)
    {
        if (!line.is_string())
            return tl::unexpected(QStringLiteral("expected string, got ") + QLatin1StringView(line.type_name()));
        const auto &text = line.get_ref<const std::string &>();
        return Rule::parse(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), ids);
    }

    template <class T> Json jsonList(const QList<T> &records)
    {
        Json json = Json::array();
        auto &items = json.get_ref<Json::array_t &>();
        items.reserve(static_cast<std::size_t>(records.size()));
        for (const T &record : records)
            items.push_back(record.toJson());
        return json;
    }
}

tl::expected<ClashConfig, QString> ClashConfig::fromJson(const Json &json, Snowflake &ids)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        ClashConfig config;
        config.proxyGroups = recordList<ProxyGroup>(
            fields, "proxy-groups", [&ids](const Json &item) { return ProxyGroup::fromJson(item, ids); });
        config.rules = recordList<Rule>(fields, "rules", [&ids](const Json &item) { return parseRuleLine(item, ids); });
        config.proxies = recordList<Proxy>(fields, "proxies", &Proxy::fromJson);
        config.proxyProviders = sectionNames(fields, "proxy-providers");
        config.ruleProviders = sectionNames(fields, "rule-providers");
        config.subRules = sectionNames(fields, "sub-rules");
        config.proxyTypeMap = fields.textMap("proxyTypeMap", {});
        return config;
    });
}

Json ClashConfig::toJson() const
{
    return JsonObjectWriter(7)
        .add("proxy-groups", jsonList(proxyGroups))
        .add("rules", jsonList(rules))
        .add("proxies", jsonList(proxies))
        .add("proxy-providers", proxyProviders)
        .add("rule-providers", ruleProviders)
        .add("sub-rules", subRules)
        .add("proxyTypeMap", ::toJson(proxyTypeMap))
        .take();
}

QString ClashConfig::toString() const
{
    return RecordText(QStringLiteral("ClashConfig"))
        .field(u"proxyGroups", proxyGroups)
        .field(u"rules", rules)
        .field(u"proxies", proxies)
        .field(u"proxyProviders", proxyProviders)
        .field(u"ruleProviders", ruleProviders)
        .field(u"subRules", subRules)
        .field(u"proxyTypeMap", proxyTypeMap)
        .str();
}

size_t qHash(const ClashConfig &config, size_t seed)
{
    return recordHash(seed, config.proxyGroups, config.rules, config.proxies, config.proxyProviders,
        config.ruleProviders, config.subRules, config.proxyTypeMap);
}
