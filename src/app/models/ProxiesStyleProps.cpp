/*
 * Stores the page's layout choices as enumeration names, using one table for JSON, text and hash.
 */
#include "models/ProxiesStyleProps.h"

#include "models/FieldTable.h"

namespace
{
    // Because names are stored, reordering an enumeration's values is harmless, but renaming one
    // makes older stored settings fail to load.
    const auto proxiesStyleFields = std::tuple(field<NamedEnumCodec<ProxiesType>>(&ProxiesStyleProps::type, "type"),
        field<NamedEnumCodec<ProxiesSortType>>(&ProxiesStyleProps::sortType, "sortType"),
        field<NamedEnumCodec<ProxiesLayout>>(&ProxiesStyleProps::layout, "layout"),
        field<NamedEnumCodec<ProxiesIconStyle>>(&ProxiesStyleProps::iconStyle, "iconStyle"),
        field<NamedEnumCodec<ProxyCardType>>(&ProxiesStyleProps::cardType, "cardType"));
}

MELVORA_RECORD_JSON_NULL_AS_DEFAULTS(ProxiesStyleProps, proxiesStyleFields)
MELVORA_RECORD_TEXT_AND_HASH(ProxiesStyleProps, proxiesStyleFields)
