#include "models/DAVProps.h"

#include "models/FieldTable.h"
#include "json/Json.h"

namespace
{
    constexpr auto davUri = field(&DAVProps::uri, "uri", FieldPresence::required);
    constexpr auto davUser = field(&DAVProps::user, "user", FieldPresence::required);
    constexpr auto davFileName = field(&DAVProps::fileName, "fileName");

    // The password is read (documents of older versions hold it) and
    // compared, but never written or shown: it belongs in the credential store.
    const auto davFields = std::tuple(davUri, davUser, field(&DAVProps::password, "password"), davFileName);
    const auto davShownFields = std::tuple(davUri, davUser, davFileName);
}

tl::expected<DAVProps, QString> DAVProps::fromJson(const Json &json)
{
    return FieldTable::decode<DAVProps>(json, davFields);
}

MELVORA_RECORD_TO_JSON(DAVProps, davShownFields)

QString DAVProps::toString() const
{
    return FieldTable::toString(QStringLiteral("DAVProps"), *this, davShownFields);
}

size_t qHash(const DAVProps &props, size_t seed)
{
    return FieldTable::hash(props, davFields, seed);
}
