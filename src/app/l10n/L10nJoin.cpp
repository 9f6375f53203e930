#include "l10n/L10nJoin.h"

#include <algorithm>

#include "l10n/Messages.h"

QString l10nJoin(const QStringList &pieces)
{
    const QString localeName = Messages::currentLocaleName();
    const auto separator
        = std::find_if(localeName.cbegin(), localeName.cend(), [](QChar c) { return c == u'_' || c == u'-'; });
    const QString language = localeName.left(separator - localeName.cbegin()).toLower();
    if (language == u"zh" || language == u"ja" || language == u"ko")
        return pieces.join(QString());

    QString joined;
    for (const QString &piece : pieces) {
        if (piece.isEmpty())
            continue;
        if (!joined.isEmpty() && !joined.back().isSpace() && !piece.front().isSpace())
            joined += u' ';
        joined += piece;
    }
    return joined;
}
