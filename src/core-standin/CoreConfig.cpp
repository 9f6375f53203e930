/*
 * Translates between the words of a configuration and the values the program works with, and lists
 * the built-in outbound names. Group kinds and log levels each have one table that serves both
 * directions, so a new value needs one new row. A word that matches nothing comes back as nullopt,
 * which leaves the error text to the caller.
 */
#include "CoreConfig.h"

namespace
{
    struct GroupKindNames
    {
        GroupKind kind;
        /// In a configuration's "type".
        const char16_t *word;
        /// In the API's answers.
        const char16_t *typeName;
    };

    constexpr GroupKindNames groupKindNames[] {
        { GroupKind::Select, u"select", u"Selector" },
        { GroupKind::UrlTest, u"url-test", u"URLTest" },
        { GroupKind::Fallback, u"fallback", u"Fallback" },
        { GroupKind::LoadBalance, u"load-balance", u"LoadBalance" },
        { GroupKind::Relay, u"relay", u"Relay" },
    };
}

std::optional<GroupKind> groupKindFromWord(const QString &word)
{
    // The match is case sensitive, unlike that of log levels and modes: "select" is found,
    // "Select" is not.
    for (const GroupKindNames &entry : groupKindNames)
        if (word == QStringView(entry.word))
            return entry.kind;
    return std::nullopt;
}

QString groupTypeName(GroupKind kind)
{
    for (const GroupKindNames &entry : groupKindNames)
        if (entry.kind == kind)
            return QString::fromUtf16(entry.typeName);
    return QString();
}

namespace
{
    struct LogLevelWord
    {
        LogLevel level;
        const char16_t *word;
    };

    constexpr LogLevelWord logLevelWords[] {
        { LogLevel::Debug, u"debug" },
        { LogLevel::Info, u"info" },
        { LogLevel::Warning, u"warning" },
        { LogLevel::Error, u"error" },
        { LogLevel::Silent, u"silent" },
    };
}

std::optional<LogLevel> logLevelFromWord(const QString &word)
{
    const QString lower = word.toLower();
    for (const LogLevelWord &entry : logLevelWords)
        if (lower == QStringView(entry.word))
            return entry.level;
    return std::nullopt;
}

std::optional<QString> modeFromWord(const QString &word)
{
    const QString lower = word.toLower();
    // The lowered word is returned, so "Global" becomes "global", the spelling CoreRuntime::choose
    // compares against.
    if (lower == QStringLiteral("rule") || lower == QStringLiteral("global") || lower == QStringLiteral("direct"))
        return lower;
    return std::nullopt;
}

QString logLevelWord(LogLevel level)
{
    for (const LogLevelWord &entry : logLevelWords)
        if (entry.level == level)
            return QString::fromUtf16(entry.word);
    return QString();
}

const QStringList &builtinOutbounds()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList names { QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("REJECT-DROP"),
        QStringLiteral("PASS"), QStringLiteral("COMPATIBLE") };
    return names;
}
