#include "common/SecretRedaction.h"

#include <array>

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace
{
    struct Pass
    {
        QRegularExpression pattern;
        QString replacement;
        /// Leaves a match as it stands (null: every match is replaced).
        bool (*keep)(const QRegularExpressionMatch &match, const QString &text) = nullptr;
    };

    bool isLowerAsciiWord(QStringView text, qsizetype maxLength)
    {
        if (text.isEmpty() || text.size() > maxLength)
            return false;
        for (const QChar c : text)
            if (c < u'a' || c > u'z')
                return false;
        return true;
    }

    /// "melvora token: removing it…": after a bare, unquoted "token:" a short
    /// lower-case word that a blank and more words follow is prose, not a
    /// value. Tokens are machine-made (digits, capitals, long runs), so such a
    /// word is never one; every other key, a quoted key, "=" and a value at
    /// the end of the text or before punctuation are masked as before.
    bool isProseAfterTokenKey(const QRegularExpressionMatch &match, const QString &text)
    {
        constexpr qsizetype longestProseWord = 16;
        if (match.captured(u"key"_s).compare(u"token"_s, Qt::CaseInsensitive) != 0)
            return false;
        const QStringView prefix = match.capturedView(u"prefix"_s);
        if (match.capturedStart(u"key"_s) != match.capturedStart(u"prefix"_s) || prefix.contains(u'"')
            || prefix.contains(u'\'') || !prefix.contains(u':'))
            return false;
        if (!isLowerAsciiWord(match.capturedView(u"bare"_s), longestProseWord))
            return false;
        const qsizetype end = match.capturedEnd(0);
        return end + 1 < text.size() && (text[end] == u' ' || text[end] == u'\t')
            && (text[end + 1].isLetter() || text[end + 1] == u'(');
    }

    QString replaced(const QString &text, const Pass &pass)
    {
        QString result;
        qsizetype copiedUpTo = 0;
        QRegularExpressionMatchIterator matches = pass.pattern.globalMatch(text);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            if (pass.keep(match, text))
                continue;
            result += QStringView(text).sliced(copiedUpTo, match.capturedStart(0) - copiedUpTo);
            // The replacement's "\N" references, as QString::replace reads them.
            const QString &replacement = pass.replacement;
            for (qsizetype i = 0; i < replacement.size(); ++i) {
                if (replacement[i] == u'\\' && i + 1 < replacement.size() && replacement[i + 1].isDigit()) {
                    result += match.capturedView(replacement[i + 1].digitValue());
                    ++i;
                } else {
                    result += replacement[i];
                }
            }
            copiedUpTo = match.capturedEnd(0);
        }
        result += QStringView(text).sliced(copiedUpTo);
        return result;
    }

    // Order matters: each pass works on the result of the one before, and the
    // last pass only catches bearer tokens the header pass left alone.
    const std::array<Pass, 7> &passes()
    {
        using Option = QRegularExpression::PatternOption;
        // JavaScript-style \s (Unicode white space) and line ends.
        const auto base = QRegularExpression::PatternOptions(Option::UseUnicodePropertiesOption);
        const auto caseless = base | Option::CaseInsensitiveOption;

        static const std::array<Pass, 7> table { {
            // Subscription token in a "/s/" path segment ("_" and "-" are token characters).
            { QRegularExpression(uR"re((/s/)[A-Za-z0-9_-]{8,})re"_s, base), u"\\1***"_s },
            // User name and password of a URL, up to the last "@" before the
            // path: a password may hold "@" itself.
            { QRegularExpression(uR"re(([a-zA-Z][a-zA-Z0-9+.\-]*://)([^\s/?#]+)@)re"_s, base), u"\\1***@"_s },
            // Digest authorization, up to the line end or a " · " separator.
            { QRegularExpression(
                  uR"re((*ANYCRLF)([\x27"]?(?:proxy-)?authorization[\x27"]?\s*[:=]\s*[\x27"]?digest\s+)[^\n]*?(?=\s·\s|$))re"_s,
                  caseless | Option::MultilineOption),
                u"\\1***"_s },
            // Basic, bearer and token authorization values.
            { QRegularExpression(
                  uR"re(([\x27"]?(?:proxy-)?authorization[\x27"]?\s*[:=]\s*[\x27"]?(?:basic|bearer|token)\s+)[^"\x27\s,;}]+)re"_s,
                  caseless),
                u"\\1***"_s },
            // Values of keys named like keys, tokens and passwords. A quoted
            // value is masked up to its closing quote, blanks included; a bare
            // "token" counts only before ":" (JSON, headers), since "token="
            // parameters are the query pass's, and prose after it stays. The
            // quote of a quoted value is group 3 or 4 and stays.
            { QRegularExpression(
                  uR"re((?<prefix>["\x27]?(?:x-)?(?<key>api[_-]?key|apikey|auth[_-]?token|access[_-]?token|secret[_-]?key|password|passwd|pwd|proxy[_-]?pass(?:word)?|secret|token(?=["\x27]?\s*:))["\x27]?\s*[:=]\s*)(?:(")(?:[^"\\\r\n]|\\.)+|(\x27)(?:[^\x27\\\r\n]|\\.)+|(?<bare>[^"\x27\s,;}{]+)))re"_s,
                  caseless),
                u"\\1\\3\\4***"_s, &isProseAfterTokenKey },
            // Token-like query and form parameters.
            { QRegularExpression(uR"re(((?:token|verify|auth_data|auth)=)[^&#\s]+)re"_s, caseless), u"\\1***"_s },
            // Any remaining bearer token.
            { QRegularExpression(uR"re((Bearer\s+)[A-Za-z0-9._|-]{8,})re"_s, base), u"\\1***"_s },
        } };
        return table;
    }
}

QString redactSecrets(const QString &text)
{
    QString result = text;
    for (const Pass &pass : passes()) {
        if (pass.keep)
            result = replaced(result, pass);
        else
            result.replace(pass.pattern, pass.replacement);
    }
    return result;
}
