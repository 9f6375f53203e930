#pragma once

#include <QString>

#include <optional>

#include "models/FieldTable.h"

/// Where a selection leads when it is followed through nested groups.
struct SelectedProxyState
{
    QString proxyName;
    /// The name is itself a group.
    bool group = false;
    /// Test URL of the last group followed.
    std::optional<QString> testUrl;

    [[nodiscard]] QString toString() const;

    bool operator==(const SelectedProxyState &) const = default;
};

size_t qHash(const SelectedProxyState &state, size_t seed = 0);

inline constexpr auto selectedProxyStateFields = std::tuple(field(&SelectedProxyState::proxyName, "proxyName"),
    field(&SelectedProxyState::group, "group"), field(&SelectedProxyState::testUrl, "testUrl"));
