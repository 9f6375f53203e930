#include "models/Proxy.h"

#include "models/FieldTable.h"
#include "models/JsonText.h"

namespace
{
    constexpr auto proxyFields = std::tuple(field(&Proxy::name, "name", FieldPresence::required),
        field(&Proxy::type, "type", FieldPresence::required), field(&Proxy::now, "now"));
}

tl::expected<Proxy, QString> Proxy::fromJson(const Json &json)
{
    return FieldTable::decode<Proxy>(json, proxyFields);
}

Json Proxy::toJson() const
{
    return JsonText::record(*this, proxyFields);
}
MELVORA_RECORD_TEXT_AND_HASH(Proxy, proxyFields)
