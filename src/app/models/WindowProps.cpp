#include "models/WindowProps.h"

#include <algorithm>
#include <string_view>

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

namespace
{
    std::optional<double> optionalNumber(const JsonFields &fields, std::string_view key)
    {
        const Json *value = fields.find(key);
        if (!value)
            return std::nullopt;
        if (!value->is_number())
            JsonValue::wrongType(key, "number", *value);
        return value->get<double>();
    }
}

tl::expected<WindowProps, QString> WindowProps::fromJson(const Json &json)
{
    if (json.is_null())
        return WindowProps {};
    return decodeJson([&] {
        const JsonFields fields(json);
        WindowProps props;
        props.width = optionalNumber(fields, "width").value_or(0);
        props.height = optionalNumber(fields, "height").value_or(0);
        props.top = optionalNumber(fields, "top");
        props.left = optionalNumber(fields, "left");
        return props;
    });
}

Json WindowProps::toJson() const
{
    return Json { { "width", width }, { "height", height }, { "top", jsonOrNull(top) }, { "left", jsonOrNull(left) } };
}

QSizeF WindowProps::size() const
{
    if (width <= 0 || height <= 0)
        return { 1040, 760 };
    return { std::max(width, minWidth), std::max(height, minHeight) };
}

QString WindowProps::toString() const
{
    return RecordText(u"WindowProps"_s)
        .field(u"width", width)
        .field(u"height", height)
        .field(u"top", top)
        .field(u"left", left)
        .str();
}

size_t qHash(const WindowProps &props, size_t seed)
{
    return recordHash(seed, props.width, props.height, props.top, props.left);
}
