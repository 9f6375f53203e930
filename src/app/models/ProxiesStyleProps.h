#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "enum/Enums.h"
#include "json/JsonFwd.h"

/// How the proxies page is laid out, stored under "proxiesStyleProps".
struct ProxiesStyleProps
{
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;

    /// JSON null gives the defaults. Strict otherwise: an unknown name fails.
    [[nodiscard]] static tl::expected<ProxiesStyleProps, QString> fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const ProxiesStyleProps &) const = default;
};

size_t qHash(const ProxiesStyleProps &props, size_t seed = 0);
