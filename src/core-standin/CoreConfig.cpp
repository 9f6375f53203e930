#include "CoreConfig.h"

std::optional<GroupKind> groupKindFromWord(const QString &word)
{
    if (word == QStringLiteral("select"))
        return GroupKind::Select;
    if (word == QStringLiteral("url-test"))
        return GroupKind::UrlTest;
    if (word == QStringLiteral("fallback"))
        return GroupKind::Fallback;
    if (word == QStringLiteral("load-balance"))
        return GroupKind::LoadBalance;
    if (word == QStringLiteral("relay"))
        return GroupKind::Relay;
    return std::nullopt;
}

QString groupTypeName(GroupKind kind)
{
    switch (kind) {
    case GroupKind::Select:
        return QStringLiteral("Selector");
    case GroupKind::UrlTest:
        return QStringLiteral("URLTest");
    case GroupKind::Fallback:
        return QStringLiteral("Fallback");
    case GroupKind::LoadBalance:
        return QStringLiteral("LoadBalance");
    case GroupKind::Relay:
        return QStringLiteral("Relay");
    }
    return QString();
}

std::optional<LogLevel> logLevelFromWord(const QString &word)
{
    const QString lower = word.toLower();
    if (lower == QStringLiteral("debug"))
        return LogLevel::Debug;
    if (lower == QStringLiteral("info"))
        return LogLevel::Info;
    if (lower == QStringLiteral("warning"))
        return LogLevel::Warning;
    if (lower == QStringLiteral("error"))
        return LogLevel::Error;
    if (lower == QStringLiteral("silent"))
        return LogLevel::Silent;
    return std::nullopt;
}

std::optional<QString> modeFromWord(const QString &word)
{
    const QString lower = word.toLower();
    if (lower == QStringLiteral("rule") || lower == QStringLiteral("global") || lower == QStringLiteral("direct"))
        return lower;
    return std::nullopt;
}

QString logLevelWord(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return QStringLiteral("debug");
    case LogLevel::Info:
        return QStringLiteral("info");
    case LogLevel::Warning:
        return QStringLiteral("warning");
    case LogLevel::Error:
        return QStringLiteral("error");
    case LogLevel::Silent:
        return QStringLiteral("silent");
    }
    return QString();
}

const QStringList &builtinOutbounds()
{
    static const QStringList names { QStringLiteral("DIRECT"), QStringLiteral("REJECT"), QStringLiteral("REJECT-DROP"),
        QStringLiteral("PASS"), QStringLiteral("COMPATIBLE") };
    return names;
}
