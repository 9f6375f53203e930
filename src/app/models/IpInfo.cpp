#include "models/IpInfo.h"

#include <optional>
#include <string_view>

#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

namespace
{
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

QString IpInfo::toString() const
{
    return RecordText(u"IpInfo"_s).field(u"ip", ip).field(u"countryCode", countryCode).str();
}

size_t qHash(const IpInfo &info, size_t seed)
{
    return recordHash(seed, info.ip, info.countryCode);
}
