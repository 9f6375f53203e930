#include "models/LogsState.h"

#include <algorithm>

#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

QList<Log> LogsState::list() const
{
    const QString lowerQuery = query.toLower();
    QList<Log> kept;
    for (const Log &log : logs) {
        const QString levelName = enumName(log.logLevel);
        const bool keywordsMatch = std::all_of(
            keywords.begin(), keywords.end(), [&](const QString &keyword) { return keyword == levelName; });
        if (!keywordsMatch)
            continue;
        if (lowerQuery.isEmpty() || log.payload.toLower().contains(lowerQuery) || levelName.contains(lowerQuery))
            kept.append(log);
    }
    return kept;
}

QString LogsState::toString() const
{
    return RecordText(u"LogsState"_s)
        .field(u"logs", logs)
        .field(u"keywords", keywords)
        .field(u"query", query)
        .field(u"autoScrollToEnd", autoScrollToEnd)
        .str();
}

size_t qHash(const LogsState &state, size_t seed)
{
    return recordHash(seed, state.logs, state.keywords, state.query, state.autoScrollToEnd);
}
