/*
 * Describes a connection's metadata once, as a table of members and JSON keys, and derives the
 * record's conversions, text and hash from it.
 */
#include "models/Metadata.h"

#include "models/FieldTable.h"

namespace
{
    // Keep the entries in the struct's declaration order, which toJson promises for its keys. A
    // member left out here would still count in operator==.
    constexpr auto metadataFields = std::tuple(field(&Metadata::uid, "uid"), field(&Metadata::network, "network"),
        field(&Metadata::sourceIP, "sourceIP"), field(&Metadata::sourcePort, "sourcePort"),
        field(&Metadata::destinationIP, "destinationIP"), field(&Metadata::destinationPort, "destinationPort"),
        field(&Metadata::host, "host"), field(&Metadata::dnsMode, "dnsMode"), field(&Metadata::process, "process"),
        field(&Metadata::processPath, "processPath"), field(&Metadata::remoteDestination, "remoteDestination"),
        field(&Metadata::sourceGeoIP, "sourceGeoIP"), field(&Metadata::destinationGeoIP, "destinationGeoIP"),
        field(&Metadata::destinationIPASN, "destinationIPASN"), field(&Metadata::sourceIPASN, "sourceIPASN"),
        field(&Metadata::specialRules, "specialRules"), field(&Metadata::specialProxy, "specialProxy"));
}

MELVORA_RECORD_JSON(Metadata, metadataFields)
MELVORA_RECORD_TEXT_AND_HASH(Metadata, metadataFields)
