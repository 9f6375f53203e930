/*
 * Maps the core settings to and from JSON through one field table, which also drives the text form
 * and the hash. Reading is hand-written because a missing log level needs its own fallback, while
 * writing is generated. How bad input is treated depends on the codec chosen for each field: some
 * replace it with a default, others fail the whole record.
 */
#include "models/PatchClashConfig.h"
#include "enum/EnumJson.h"

#include "models/FieldTable.h"
#include "json/Json.h"

namespace
{
    /// An unknown process-lookup mode, or one of another JSON type, reads as always.
    struct FindProcessModeCodec : FieldCodec<FindProcessMode>
    {
        // Hides the inherited decode alone, so writing keeps the base codec's form. The key goes
        // unused because no error is ever reported from here.
        static FindProcessMode decode(const Json &value, std::string_view)
        {
            return enumFromJson<FindProcessMode>(value).value_or(FindProcessMode::always);
        }
    };

    // The first name is the JSON key, and shownAs gives the member's spelling for the text form
    // where the two differ. Changing a key therefore orphans values already stored under it. Tun,
    // dns and geox-url use the lenient codec, so a damaged section costs only that section,
    // whereas an unknown mode or log level rejects everything.
    const auto patchClashConfigFields = std::tuple(
        field(&PatchClashConfig::mixedPort, "mixed-port").shownAs("mixedPort"),
        field(&PatchClashConfig::socksPort, "socks-port").shownAs("socksPort"), field(&PatchClashConfig::port, "port"),
        field(&PatchClashConfig::redirPort, "redir-port").shownAs("redirPort"),
        field(&PatchClashConfig::tproxyPort, "tproxy-port").shownAs("tproxyPort"),
        field<NamedEnumCodec<Mode>>(&PatchClashConfig::mode, "mode"),
        field(&PatchClashConfig::allowLan, "allow-lan").shownAs("allowLan"),
        field<NamedEnumCodec<LogLevel>>(&PatchClashConfig::logLevel, "log-level").shownAs("logLevel"),
        field(&PatchClashConfig::ipv6, "ipv6"),
        field<FindProcessModeCodec>(&PatchClashConfig::findProcessMode, "find-process-mode").shownAs("findProcessMode"),
        field(&PatchClashConfig::keepAliveInterval, "keep-alive-interval").shownAs("keepAliveInterval"),
        field(&PatchClashConfig::unifiedDelay, "unified-delay").shownAs("unifiedDelay"),
        field(&PatchClashConfig::tcpConcurrent, "tcp-concurrent").shownAs("tcpConcurrent"),
        field<LenientObjectCodec<Tun>>(&PatchClashConfig::tun, "tun"),
        field<LenientObjectCodec<Dns>>(&PatchClashConfig::dns, "dns"),
        field<LenientObjectCodec<GeoXUrl>>(&PatchClashConfig::geoXUrl, "geox-url").shownAs("geoXUrl"),
        field<NamedEnumCodec<GeodataLoader>>(&PatchClashConfig::geodataLoader, "geodata-loader")
            .shownAs("geodataLoader"),
        field(&PatchClashConfig::globalUa, "global-ua").shownAs("globalUa"),
        field<NamedEnumCodec<ExternalControllerStatus>>(&PatchClashConfig::externalController, "external-controller")
            .shownAs("externalController"),
        field(&PatchClashConfig::secret, "secret"), field(&PatchClashConfig::hosts, "hosts"));
}

tl::expected<PatchClashConfig, QString> PatchClashConfig::fromJson(const Json &json)
{
    // The lambda returns a plain record, and decodeJson turns it, or a decoding failure inside it,
    // into the expected result.
    return decodeJson([&] {
        PatchClashConfig config = FieldTable::fromJson<PatchClashConfig>(json, patchClashConfigFields);
        // Unlike a new record (info), a stored overlay without a log level reads as error.
        if (!JsonFields(json).find("log-level"))
            config.logLevel = LogLevel::error;
        return config;
    });
}

// Only the writing half is generated here, since fromJson is defined above.
MELVORA_RECORD_TO_JSON(PatchClashConfig, patchClashConfigFields)

MELVORA_RECORD_TEXT_AND_HASH(PatchClashConfig, patchClashConfigFields)
