#include "models/AccessControlProps.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<AccessControlProps, QString> AccessControlProps::fromJson(const Json &json)
{
    if (json.is_null())
        return AccessControlProps {};
    return decodeJson([&] {
        const JsonFields fields(json);
        const AccessControlProps defaults;
        AccessControlProps props;
        props.enable = fields.boolean("enable", defaults.enable);
        props.mode = fields.enumeration("mode", defaults.mode);
        props.acceptList = fields.textList("acceptList", {});
        props.rejectList = fields.textList("rejectList", {});
        props.sort = fields.enumeration("sort", defaults.sort);
        props.isFilterSystemApp = fields.boolean("isFilterSystemApp", defaults.isFilterSystemApp);
        props.isFilterNonInternetApp = fields.boolean("isFilterNonInternetApp", defaults.isFilterNonInternetApp);
        return props;
    });
}

Json AccessControlProps::toJson() const
{
    return Json {
        { "enable", enable },
        { "mode", mode },
        { "acceptList", acceptList.get() },
        { "rejectList", rejectList.get() },
        { "sort", sort },
        { "isFilterSystemApp", isFilterSystemApp },
        { "isFilterNonInternetApp", isFilterNonInternetApp },
    };
}

QString AccessControlProps::toString() const
{
    return RecordText(u"AccessControlProps"_s)
        .field(u"enable", enable)
        .field(u"mode", mode)
        .field(u"acceptList", acceptList)
        .field(u"rejectList", rejectList)
        .field(u"sort", sort)
        .field(u"isFilterSystemApp", isFilterSystemApp)
        .field(u"isFilterNonInternetApp", isFilterNonInternetApp)
        .str();
}

size_t qHash(const AccessControlProps &props, size_t seed)
{
    return recordHash(seed, props.enable, props.mode, props.acceptList, props.rejectList, props.sort,
        props.isFilterSystemApp, props.isFilterNonInternetApp);
}
