/*
 * Filters the page's connections by keywords and search text, keeping their order. An entry must
 * pass the keyword test first and then match the query in at least one field; the stored entries
 * are left alone.
 */
#include "models/TrackerInfosState.h"

#include <algorithm>

#include "models/FieldTable.h"

namespace
{
    constexpr auto trackerInfosStateFields = std::tuple(field(&TrackerInfosState::trackerInfos, "trackerInfos"),
        field(&TrackerInfosState::keywords, "keywords"), field(&TrackerInfosState::query, "query"),
        field(&TrackerInfosState::autoScrollToEnd, "autoScrollToEnd"));
}

QList<TrackerInfo> TrackerInfosState::list() const
{
    const QString untrimmedQuery = query.toLower();
    // An empty or blank query trims to an empty string, which every text contains, so it filters
    // nothing out.
    const QString trimmedQuery = untrimmedQuery.trimmed();
    QList<TrackerInfo> kept;
    for (const TrackerInfo &info : trackerInfos) {
        const QStringList &chains = *info.chains;
        const QString &process = info.metadata.process;
        // Keywords match whole names and respect case, unlike the query. With no keywords all_of
        // is true, so each entry passes.
        const bool keywordsMatch = std::all_of(keywords.begin(), keywords.end(),
            [&](const QString &keyword) { return keyword == process || chains.contains(keyword); });
        if (!keywordsMatch)
            continue;
        // The destination address is matched against the untrimmed query, the rest trimmed.
        const bool queryMatches = info.metadata.network.toLower().contains(trimmedQuery)
            || info.metadata.host.toLower().contains(trimmedQuery)
            || info.metadata.destinationIP.toLower().contains(untrimmedQuery)
            || process.toLower().contains(trimmedQuery) || chains.join(QString()).toLower().contains(trimmedQuery);
        if (queryMatches)
            kept.append(info);
    }
    return kept;
}

MELVORA_RECORD_TEXT_AND_HASH(TrackerInfosState, trackerInfosStateFields)
