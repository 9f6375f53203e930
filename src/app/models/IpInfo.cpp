#include "models/IpInfo.h"

#include <optional>
#include <string_view>

#include "models/FieldTable.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // Only the text form and hash: each service names the two values its own
    // way, and any unreadable answer is one "invalid json".
    constexpr auto ipInfoFields = std::tuple(field(&IpInfo::ip, "ip"), field(&IpInfo::countryCode, "countryCode"));

    std::optional<QString> textAt(const Json &answer, std::string_view key)
    {
        const auto it = answer.find(key);
        if (it == answer.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get_ref<const std::string &>());
    }

    // Both values are taken as the service wrote them: no trimming, no case
    // change, no check of their form.
    tl::expected<IpInfo, QString> parse(const Json &answer, std::string_view ipKey, std::string_view countryKey)
    {
        if (!answer.is_object())
            return tl::unexpected(u"invalid json"_s);
        auto ip = textAt(answer, ipKey);
        auto country = textAt(answer, countryKey);
        if (!ip || !country)
            return tl::unexpected(u"invalid json"_s);
        return IpInfo { std::move(*ip), std::move(*country) };
    }
}

tl::expected<IpInfo, QString> IpInfo::fromIpCountryCodeJson(const Json &answer)
{
    return parse(answer, "ip", "country_code");
}

tl::expected<IpInfo, QString> IpInfo::fromIpCcJson(const Json &answer)
{
    return parse(answer, "ip", "cc");
}

tl::expected<IpInfo, QString> IpInfo::fromQueryCountryCodeJson(const Json &answer)
{
    return parse(answer, "query", "countryCode");
}

tl::expected<IpInfo, QString> IpInfo::fromIpCountryJson(const Json &answer)
{
    return parse(answer, "ip", "country");
}

MELVORA_RECORD_TEXT_AND_HASH(IpInfo, ipInfoFields)
