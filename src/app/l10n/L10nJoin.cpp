#include "l10n/L10nJoin.h"

#include <algorithm>

#include "l10n/Messages.h"

namespace
{
    /// Whether `text` ends in a Chinese character, not in a mark that closes
    /// or continues a sentence.
    bool endsInHan(const QString &text)
    {
        if (text.isEmpty())
            return false;
        const char32_t last = text.size() >= 2 && text.back().isLowSurrogate()
            ? QChar::surrogateToUcs4(text.at(text.size() - 2), text.back())
            : text.back().unicode();
        return QChar::script(last) == QChar::Script_Han;
    }
}

QString l10nJoin(const QStringList &pieces)
{
    const QString localeName = Messages::currentLocaleName();
    const auto separator
        = std::find_if(localeName.cbegin(), localeName.cend(), [](QChar c) { return c == u'_' || c == u'-'; });
    const QString language = localeName.left(separator - localeName.cbegin()).toLower();
    if (language == u"zh") {
        // A sentence whose text lacks its full stop gets one, so that two
        // sentences do not run together; a piece ending in a comma, a quote or
        // a bracket goes on as written.
        QString joined;
        for (const QString &piece : pieces) {
            if (piece.isEmpty())
                continue;
            if (endsInHan(joined) && piece.front().isLetterOrNumber())
                joined += u'\u3002';
            joined += piece;
        }
        return joined;
    }
    if (language == u"ja" || language == u"ko")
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
