/*
 * Holds one field table for each parameter record of the core requests and passes it to two
 * macros, one for writing JSON and one for text and hash. The tables fix the key names the core
 * receives, so a renamed member must keep its old key. Nothing here reads JSON back.
 */
#include "models/ActionParams.h"

#include "models/FieldTable.h"

namespace
{
    // Keys spelled with hyphens also carry the member's own spelling through shownAs; single-word
    // keys need none.
    const auto initParamsFields = std::tuple(
        field(&InitParams::homeDir, "home-dir").shownAs("homeDir"), field(&InitParams::version, "version"));

    const auto setupParamsFields = std::tuple(field(&SetupParams::selectedMap, "selected-map").shownAs("selectedMap"),
        field(&SetupParams::testUrl, "test-url").shownAs("testUrl"));

    // The secret is listed like the other fields, without regard to the controller's state, so
    // whoever fills the record decides whether it is set.
    const auto updateParamsFields = std::tuple(field(&UpdateParams::tun, "tun"),
        field(&UpdateParams::mixedPort, "mixed-port").shownAs("mixedPort"),
        field(&UpdateParams::allowLan, "allow-lan").shownAs("allowLan"),
        field(&UpdateParams::findProcessMode, "find-process-mode").shownAs("findProcessMode"),
        field(&UpdateParams::mode, "mode"), field(&UpdateParams::logLevel, "log-level").shownAs("logLevel"),
        field(&UpdateParams::ipv6, "ipv6"),
        field(&UpdateParams::tcpConcurrent, "tcp-concurrent").shownAs("tcpConcurrent"),
        field(&UpdateParams::externalController, "external-controller").shownAs("externalController"),
        field(&UpdateParams::secret, "secret"),
        field(&UpdateParams::unifiedDelay, "unified-delay").shownAs("unifiedDelay"));

    // Both members are strings, so swapped keys would still compile and send the group as the
    // proxy.
    const auto changeProxyParamsFields
        = std::tuple(field(&ChangeProxyParams::groupName, "group-name").shownAs("groupName"),
            field(&ChangeProxyParams::proxyName, "proxy-name").shownAs("proxyName"));

    const auto updateGeoDataParamsFields
        = std::tuple(field(&UpdateGeoDataParams::geoType, "geo-type").shownAs("geoType"),
            field(&UpdateGeoDataParams::geoName, "geo-name").shownAs("geoName"));
}

MELVORA_RECORD_TO_JSON(InitParams, initParamsFields)

MELVORA_RECORD_TEXT_AND_HASH(InitParams, initParamsFields)

MELVORA_RECORD_TO_JSON(SetupParams, setupParamsFields)

MELVORA_RECORD_TEXT_AND_HASH(SetupParams, setupParamsFields)

MELVORA_RECORD_TO_JSON(UpdateParams, updateParamsFields)

MELVORA_RECORD_TEXT_AND_HASH(UpdateParams, updateParamsFields)

MELVORA_RECORD_TO_JSON(ChangeProxyParams, changeProxyParamsFields)

MELVORA_RECORD_TEXT_AND_HASH(ChangeProxyParams, changeProxyParamsFields)

MELVORA_RECORD_TO_JSON(UpdateGeoDataParams, updateGeoDataParamsFields)

MELVORA_RECORD_TEXT_AND_HASH(UpdateGeoDataParams, updateGeoDataParamsFields)
