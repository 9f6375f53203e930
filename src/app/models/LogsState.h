#pragma once

#include <QList>
#include <QString>

#include "models/Log.h"
#include "models/Shared.h"

/// What the logs page shows: its lines, keyword chips, search text and
/// whether it follows new lines.
struct LogsState
{
    /// Oldest first.
    SharedList<Log> logs;
    SharedTextList keywords;
    QString query;
    bool autoScrollToEnd = true;

    /// The lines whose level name equals every keyword and whose payload or
    /// level name contains the lower-cased query (not trimmed), in order.
    [[nodiscard]] QList<Log> list() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const LogsState &) const = default;
};

size_t qHash(const LogsState &state, size_t seed = 0);
