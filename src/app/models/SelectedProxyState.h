#pragma once

#include <QString>

#include <optional>

#include "models/RecordHash.h"
#include "models/RecordText.h"

/// Where a selection leads when it is followed through nested groups.
struct SelectedProxyState
{
    QString proxyName;
    /// The name is itself a group.
    bool group = false;
    /// Test URL of the last group followed.
    std::optional<QString> testUrl;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("SelectedProxyState"))
            .field(u"proxyName", proxyName)
            .field(u"group", group)
            .field(u"testUrl", testUrl)
            .str();
    }

    bool operator==(const SelectedProxyState &) const = default;
    friend size_t qHash(const SelectedProxyState &state, size_t seed = 0)
    {
        return recordHash(seed, state.proxyName, state.group, state.testUrl);
    }
};
