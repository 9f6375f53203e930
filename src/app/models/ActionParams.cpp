#include "models/ActionParams.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

Json InitParams::toJson() const
{
    return Json {
        { "home-dir", homeDir },
        { "version", version },
    };
}

QString InitParams::toString() const
{
    return RecordText(u"InitParams"_s).field(u"homeDir", homeDir).field(u"version", version).str();
}

size_t qHash(const InitParams &params, size_t seed)
{
    return recordHash(seed, u"InitParams"_s, params.homeDir, params.version);
}

Json SetupParams::toJson() const
{
    return Json {
        { "selected-map", ::toJson(selectedMap) },
        { "test-url", testUrl },
    };
}

QString SetupParams::toString() const
{
    return RecordText(u"SetupParams"_s).field(u"selectedMap", selectedMap).field(u"testUrl", testUrl).str();
}

size_t qHash(const SetupParams &params, size_t seed)
{
    return recordHash(seed, u"SetupParams"_s, params.selectedMap, params.testUrl);
}

Json UpdateParams::toJson() const
{
    return Json {
        { "tun", tun.toJson() },
        { "mixed-port", mixedPort },
        { "allow-lan", allowLan },
        { "find-process-mode", findProcessMode },
        { "mode", mode },
        { "log-level", logLevel },
        { "ipv6", ipv6 },
        { "tcp-concurrent", tcpConcurrent },
        { "external-controller", externalController },
        { "unified-delay", unifiedDelay },
    };
}

QString UpdateParams::toString() const
{
    return RecordText(u"UpdateParams"_s)
        .field(u"tun", tun)
        .field(u"mixedPort", mixedPort)
        .field(u"allowLan", allowLan)
        .field(u"findProcessMode", findProcessMode)
        .field(u"mode", mode)
        .field(u"logLevel", logLevel)
        .field(u"ipv6", ipv6)
        .field(u"tcpConcurrent", tcpConcurrent)
        .field(u"externalController", externalController)
        .field(u"unifiedDelay", unifiedDelay)
        .str();
}

size_t qHash(const UpdateParams &params, size_t seed)
{
    return recordHash(seed, u"UpdateParams"_s, params.tun, params.mixedPort, params.allowLan, params.findProcessMode,
        params.mode, params.logLevel, params.ipv6, params.tcpConcurrent, params.externalController,
        params.unifiedDelay);
}

Json ChangeProxyParams::toJson() const
{
    return Json {
        { "group-name", groupName },
        { "proxy-name", proxyName },
    };
}

QString ChangeProxyParams::toString() const
{
    return RecordText(u"ChangeProxyParams"_s).field(u"groupName", groupName).field(u"proxyName", proxyName).str();
}

size_t qHash(const ChangeProxyParams &params, size_t seed)
{
    return recordHash(seed, u"ChangeProxyParams"_s, params.groupName, params.proxyName);
}

Json UpdateGeoDataParams::toJson() const
{
    return Json {
        { "geo-type", geoType },
        { "geo-name", geoName },
    };
}

QString UpdateGeoDataParams::toString() const
{
    return RecordText(u"UpdateGeoDataParams"_s).field(u"geoType", geoType).field(u"geoName", geoName).str();
}

size_t qHash(const UpdateGeoDataParams &params, size_t seed)
{
    return recordHash(seed, u"UpdateGeoDataParams"_s, params.geoType, params.geoName);
}
