#include "models/Traffic.h"

#include <cmath>

#include "common/NumExt.h"
#include "models/FieldTable.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    /// An amount: any JSON number, fraction kept.
    struct TrafficAmountCodec : FieldCodec<double>
    {
        // The core sends integers; keep them integers on the way out.
        static Json encode(double value)
        {
            constexpr double limit = 9007199254740992.0; // 2^53: every integer below is exact
            if (std::trunc(value) == value && std::abs(value) < limit)
                return static_cast<qint64>(value);
            return value;
        }

        // 0.0 and -0.0 are equal, so they must hash alike.
        static double hashForm(double value) { return value == 0 ? 0.0 : value; }
    };

    constexpr auto trafficFields
        = std::tuple(field<TrafficAmountCodec>(&Traffic::up, "up"), field<TrafficAmountCodec>(&Traffic::down, "down"));

    QString trafficText(double bytes)
    {
        return NumExt::traffic(bytes).show();
    }

    QString shortTrafficText(double bytes)
    {
        return NumExt::shortTraffic(bytes).show();
    }
}

MELVORA_RECORD_JSON(Traffic, trafficFields)
MELVORA_RECORD_TEXT_AND_HASH(Traffic, trafficFields)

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
