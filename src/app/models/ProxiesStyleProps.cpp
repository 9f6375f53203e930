#include "models/ProxiesStyleProps.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<ProxiesStyleProps, QString> ProxiesStyleProps::fromJson(const Json &json)
{
    if (json.is_null())
        return ProxiesStyleProps {};
    return decodeJson([&] {
        const JsonFields fields(json);
        const ProxiesStyleProps defaults;
        ProxiesStyleProps props;
        props.type = fields.enumeration("type", defaults.type);
        props.sortType = fields.enumeration("sortType", defaults.sortType);
        props.layout = fields.enumeration("layout", defaults.layout);
        props.iconStyle = fields.enumeration("iconStyle", defaults.iconStyle);
        props.cardType = fields.enumeration("cardType", defaults.cardType);
        return props;
    });
}

Json ProxiesStyleProps::toJson() const
{
    return Json {
        { "type", type },
        { "sortType", sortType },
        { "layout", layout },
        { "iconStyle", iconStyle },
        { "cardType", cardType },
    };
}

QString ProxiesStyleProps::toString() const
{
    return RecordText(u"ProxiesStyleProps"_s)
        .field(u"type", type)
        .field(u"sortType", sortType)
        .field(u"layout", layout)
        .field(u"iconStyle", iconStyle)
        .field(u"cardType", cardType)
        .str();
}

size_t qHash(const ProxiesStyleProps &props, size_t seed)
{
    return recordHash(seed, props.type, props.sortType, props.layout, props.iconStyle, props.cardType);
}
