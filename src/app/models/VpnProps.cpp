/*
 * Pairs the members of VpnProps with their JSON keys in one tuple that both macros take, so a new
 * member has to be added there too.
 */
#include "models/VpnProps.h"

#include "models/FieldTable.h"

namespace
{
    const auto vpnFields = std::tuple(field(&VpnProps::enable, "enable"), field(&VpnProps::systemProxy, "systemProxy"),
        field(&VpnProps::ipv6, "ipv6"), field(&VpnProps::allowBypass, "allowBypass"),
        field(&VpnProps::dnsHijacking, "dnsHijacking"),
        field<ObjectCodec<AccessControlProps>>(&VpnProps::accessControlProps, "accessControlProps"));
}

MELVORA_RECORD_JSON_NULL_AS_DEFAULTS(VpnProps, vpnFields)
MELVORA_RECORD_TEXT_AND_HASH(VpnProps, vpnFields)
