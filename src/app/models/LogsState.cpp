/*
 * Filters the held log lines by level and search text, and names the fields used for the record's
 * text and hash.
 */
#include "models/LogsState.h"

#include <algorithm>

#include "models/FieldTable.h"

namespace
{
    constexpr auto logsStateFields
        = std::tuple(field(&LogsState::logs, "logs"), field(&LogsState::keywords, "keywords"),
            field(&LogsState::query, "query"), field(&LogsState::autoScrollToEnd, "autoScrollToEnd"));
}

QList<Log> LogsState::list() const
{
    const QString lowerQuery = query.toLower();
    QList<Log> kept;
    for (const Log &log : logs) {
        const QString levelName = enumName(log.logLevel);
        // all_of is true for an empty range, so no keywords keep every line. Two different
        // keywords keep none, as a line has one level name.
        const bool keywordsMatch = std::all_of(
            keywords.begin(), keywords.end(), [&](const QString &keyword) { return keyword == levelName; });
        if (!keywordsMatch)
            continue;
        if (lowerQuery.isEmpty() || log.payload.toLower().contains(lowerQuery) || levelName.contains(lowerQuery))
            kept.append(log);
    }
    return kept;
}

MELVORA_RECORD_TEXT_AND_HASH(LogsState, logsStateFields)
