/*
 * Links the TUN settings to JSON, text and hash through one field table, and derives from the
 * stored settings the variant meant for the core.
 */
#include "models/Tun.h"

#include "models/FieldTable.h"
#include "models/RecordDefaults.h"

namespace
{
    const auto tunFields = std::tuple(field(&Tun::enable, "enable"), field(&Tun::device, "device"),
        field(&Tun::autoRoute, "auto-route").shownAs("autoRoute"),
        field<NamedEnumCodec<TunStack>>(&Tun::stack, "stack"),
        field(&Tun::dnsHijack, "dns-hijack").shownAs("dnsHijack"),
        field(&Tun::routeAddress, "route-address").shownAs("routeAddress"),
        field(&Tun::strictRoute, "strict-route").shownAs("strictRoute"));
}

MELVORA_RECORD_JSON(Tun, tunFields)
MELVORA_RECORD_TEXT_AND_HASH(Tun, tunFields)

Tun Tun::safeFromJson(const Json &json)
{
    return recordOrDefaults<Tun>(json);
}

Tun Tun::getRealTun(RouteMode) const
{
    // Works on a copy, so the user's own routing choices stay in the record; enable, device, stack
    // and dnsHijack pass through unchanged.
    Tun real = *this;
    real.autoRoute = true;
    real.routeAddress.clear();
    real.strictRoute = false;
    return real;
}
