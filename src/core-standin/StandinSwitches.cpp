/*
 * Turns environment variables into a StandinSwitches value. Small helpers read one variable each
 * as text, number, flag or set of names, and fromEnvironment calls them once per switch. A
 * variable that is unset or unusable is not reported: the switch falls back to its default.
 */
#include "StandinSwitches.h"

#include <QStringList>
#include <QtGlobal>

#include <algorithm>

namespace
{
    QString text(const char *name)
    {
        return qEnvironmentVariable(name).trimmed();
    }

    // The whole trimmed text must be an int: "250" gives 250, while "250ms", an empty value or a
    // number too large for int gives the fallback. Negative numbers pass through.
    int number(const char *name, int fallback)
    {
        bool ok = false;
        const int value = text(name).toInt(&ok);
        return ok ? value : fallback;
    }

    bool flag(const char *name)
    {
        const QString value = text(name).toLower();
        return value == QStringLiteral("1") || value == QStringLiteral("true") || value == QStringLiteral("yes");
    }

    // Trimming each part lets "a, b" name the methods a and b; duplicates collapse in the set.
    QSet<QString> methods(const char *name)
    {
        QSet<QString> out;
        for (const QString &part : text(name).split(QLatin1Char(','), Qt::SkipEmptyParts))
            out.insert(part.trimmed());
        return out;
    }
}

StandinSwitches StandinSwitches::fromEnvironment()
{
    StandinSwitches s;
    s.neverConnect = flag("TORVANE_STANDIN_NEVER_CONNECT");
    s.connectDelayMs = number("TORVANE_STANDIN_CONNECT_DELAY_MS", 0);
    s.replyDelayMs = number("TORVANE_STANDIN_REPLY_DELAY_MS", 0);
    s.delayedMethods = methods("TORVANE_STANDIN_DELAY_METHODS");
    s.failMethods = methods("TORVANE_STANDIN_FAIL_METHODS");
    s.dropMethods = methods("TORVANE_STANDIN_DROP_METHODS");
    s.malformedMethods = methods("TORVANE_STANDIN_MALFORMED_METHODS");
    s.oversizedMethods = methods("TORVANE_STANDIN_OVERSIZED_METHODS");
    s.replyPaddingBytes = number("TORVANE_STANDIN_REPLY_PADDING", 0);
    // The variable can only lower the limit. With the default of 67108864, a value of 100000000 is
    // clamped back to 67108864 and -5 becomes 0.
    s.frameLimit = std::clamp<qint64>(number("TORVANE_STANDIN_FRAME_LIMIT", int(s.frameLimit)), 0, s.frameLimit);
    s.eventFloodCount = number("TORVANE_STANDIN_EVENT_FLOOD", 0);
    if (const QString type = text("TORVANE_STANDIN_EVENT_FLOOD_TYPE"); !type.isEmpty())
        s.eventFloodType = type;
    s.ignoreSigterm = flag("TORVANE_STANDIN_IGNORE_SIGTERM");
    s.crashAfterMs = number("TORVANE_STANDIN_CRASH_AFTER_MS", -1);
    const MixedPortLimits defaults;
    s.mixedLimits.headerTimeout = std::chrono::milliseconds(
        number("TORVANE_STANDIN_MIXED_HEADER_TIMEOUT_MS", int(defaults.headerTimeout.count())));
    s.mixedLimits.idleTimeout
        = std::chrono::milliseconds(number("TORVANE_STANDIN_MIXED_IDLE_TIMEOUT_MS", int(defaults.idleTimeout.count())));
    s.mixedLimits.maxSessions = number("TORVANE_STANDIN_MIXED_MAX_SESSIONS", defaults.maxSessions);
    return s;
}
