#pragma once

#include <QString>

#include <optional>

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
