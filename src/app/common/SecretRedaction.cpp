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
    };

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
            // parameters are the query pass's. The quote of a quoted value is
            // group 2 or 3 and stays.
            { QRegularExpression(
                  uR"re((["\x27]?(?:x-)?(?:api[_-]?key|apikey|auth[_-]?token|access[_-]?token|secret[_-]?key|password|passwd|pwd|proxy[_-]?pass(?:word)?|secret|token(?=["\x27]?\s*:))["\x27]?\s*[:=]\s*)(?:(")(?:[^"\\\r\n]|\\.)+|(\x27)(?:[^\x27\\\r\n]|\\.)+|[^"\x27\s,;}{]+))re"_s,
                  caseless),
                u"\\1\\2\\3***"_s },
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
    for (const Pass &pass : passes())
        result.replace(pass.pattern, pass.replacement);
    return result;
}
