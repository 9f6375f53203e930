#include "models/Tun.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

tl::expected<Tun, QString> Tun::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        const Tun defaults;
        Tun tun;
        tun.enable = fields.boolean("enable", defaults.enable);
        tun.device = fields.text("device", defaults.device);
        tun.autoRoute = fields.boolean("auto-route", defaults.autoRoute);
        tun.stack = fields.enumeration("stack", defaults.stack);
        tun.dnsHijack = fields.textList("dns-hijack", defaults.dnsHijack);
        tun.routeAddress = fields.textList("route-address", defaults.routeAddress);
        tun.strictRoute = fields.boolean("strict-route", defaults.strictRoute);
        return tun;
    });
}

Tun Tun::safeFormJson(const Json &json)
{
    if (json.is_null())
        return {};
    return fromJson(json).value_or(Tun {});
}

Json Tun::toJson() const
{
    return JsonObjectWriter(7)
        .add("enable", enable)
        .add("device", device)
        .add("auto-route", autoRoute)
        .add("stack", stack)
        .add("dns-hijack", dnsHijack)
        .add("route-address", routeAddress)
        .add("strict-route", strictRoute)
        .take();
}

Tun Tun::getRealTun(RouteMode) const
{
    Tun real = *this;
    real.autoRoute = true;
    real.routeAddress.clear();
    real.strictRoute = false;
    return real;
}

QString Tun::toString() const
{
    return RecordText(QStringLiteral("Tun"))
        .field(u"enable", enable)
        .field(u"device", device)
        .field(u"autoRoute", autoRoute)
        .field(u"stack", stack)
        .field(u"dnsHijack", dnsHijack)
        .field(u"routeAddress", routeAddress)
        .field(u"strictRoute", strictRoute)
        .str();
}

size_t qHash(const Tun &tun, size_t seed)
{
    return recordHash(
        seed, tun.enable, tun.device, tun.autoRoute, tun.stack, tun.dnsHijack, tun.routeAddress, tun.strictRoute);
}
