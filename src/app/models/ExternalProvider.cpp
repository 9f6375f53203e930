/*
 * Reads provider reports from the core and writes them back as JSON through one field table. The
 * quota is the exception: it arrives with capitalised keys, so a codec of its own hands it to a
 * separate reader, which other callers can use directly as well.
 */
#include "models/ExternalProvider.h"

#include "models/FieldTable.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

tl::expected<std::optional<SubscriptionInfo>, QString> subscriptionInfoFormCore(const Json &json)
{
    // The field reads throw on a bad value; decodeJson turns that into the error result.
    return decodeJson([&]() -> std::optional<SubscriptionInfo> {
        // Null means no quota at all, which differs from an object with missing keys: {"Total":
        // 100} gives a total of 100 and 0 for the rest.
        if (json.is_null())
            return std::nullopt;
        const JsonFields fields(json);
        return SubscriptionInfo {
            .upload = fields.integer("Upload", 0),
            .download = fields.integer("Download", 0),
            .total = fields.integer("Total", 0),
            .expire = fields.integer("Expire", 0),
        };
    });
}

namespace
{
    /// The quota in the core's own form (see subscriptionInfoFormCore).
    struct CoreQuotaCodec : FieldCodec<std::optional<SubscriptionInfo>>
    {
        static std::optional<SubscriptionInfo> decode(const Json &value, std::string_view key)
        {
            // Passes the field's key along so that a quota error names it. Only decoding is
            // replaced here; the inherited encode writes the lower-case form.
            return requireDecoded(
                subscriptionInfoFormCore(value), QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())));
        }
    };

    const auto externalProviderFields = std::tuple(field(&ExternalProvider::name, "name", FieldPresence::required),
        field(&ExternalProvider::type, "type", FieldPresence::required), field(&ExternalProvider::path, "path"),
        field(&ExternalProvider::count, "count", FieldPresence::required),
        field<CoreQuotaCodec>(&ExternalProvider::subscriptionInfo, "subscription-info").shownAs("subscriptionInfo"),
        field(&ExternalProvider::vehicleType, "vehicle-type", FieldPresence::required).shownAs("vehicleType"),
        field(&ExternalProvider::updateAt, "update-at", FieldPresence::required).shownAs("updateAt"));
}

MELVORA_RECORD_JSON(ExternalProvider, externalProviderFields)
MELVORA_RECORD_TEXT_AND_HASH(ExternalProvider, externalProviderFields)

QString ExternalProvider::updatingKey() const
{
    return u"provider_"_s + name;
}
