#include "models/Traffic.h"

#include <cmath>

#include "common/NumExt.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

namespace
{
    double number(const JsonFields &fields, std::string_view key)
    {
        const Json *value = fields.find(key);
        if (!value)
            return 0;
        if (!value->is_number())
            JsonValue::wrongType(key, "number", *value);
        return value->get<double>();
    }

    // The core sends integers; keep them integers on the way out.
    Json numberJson(double value)
    {
        constexpr double limit = 9007199254740992.0; // 2^53: every integer below is exact
        if (std::trunc(value) == value && std::abs(value) < limit)
            return static_cast<qint64>(value);
        return value;
    }

    QString trafficText(double bytes)
    {
        return NumExt::traffic(bytes).show();
    }

    QString shortTrafficText(double bytes)
    {
        return NumExt::shortTraffic(bytes).show();
    }
}

tl::expected<Traffic, QString> Traffic::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        return Traffic { number(fields, "up"), number(fields, "down") };
    });
}

Json Traffic::toJson() const
{
    return Json {
        { "up", numberJson(up) },
        { "down", numberJson(down) },
    };
}

double Traffic::speed() const
{
    return up + down;
}

QString Traffic::speedText() const
{
    return u"↑ "_s + trafficText(up) + u"/s   ↓ "_s + trafficText(down) + u"/s"_s;
}

QString Traffic::desc() const
{
    return trafficText(up) + u" ↑ "_s + trafficText(down) + u" ↓"_s;
}

QString Traffic::trayTitle() const
{
    return shortTrafficText(up) + u"/s \n "_s + shortTrafficText(down) + u"/s"_s;
}

QString Traffic::toString() const
{
    return RecordText(u"Traffic"_s).field(u"up", up).field(u"down", down).str();
}

size_t qHash(const Traffic &traffic, size_t seed)
{
    // 0.0 and -0.0 are equal, so they must hash alike.
    return recordHash(seed, traffic.up == 0 ? 0.0 : traffic.up, traffic.down == 0 ? 0.0 : traffic.down);
}
