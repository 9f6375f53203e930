#pragma once

// The YAML form of the core's configuration and of the profile preview,
// written straight from an ordered JSON value: two spaces per level, block
// style, every text value double-quoted, multi-line texts as literal blocks.
// The core reads the text back, so everything written must read back as the
// very value it came from.

#include <QCoroTask>
#include <QString>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/Json.h"

namespace Yaml
{
    /// One entry of a top-level map whose values live elsewhere (the final
    /// configuration borrows the profile's large lists instead of copying them).
    using Entry = std::pair<std::string_view, const Json *>;

    /// The YAML text of `value`, ending with a line break.
    [[nodiscard]] std::string encode(const Json &value);

    /// The YAML text of a map with these entries, in their order.
    [[nodiscard]] std::string encodeEntries(const std::vector<Entry> &entries);

    /// encode() as text.
    [[nodiscard]] QString encodeText(const Json &value);

    /// encodeText() in a background worker.
    QCoro::Task<QString> encodeTextTask(Json value);

    /// Whether a map key must be double-quoted to read back as the same text.
    [[nodiscard]] bool keyNeedsQuotes(std::string_view key);
}
