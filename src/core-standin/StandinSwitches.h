#pragma once

#include "FrameCodec.h"
#include "MixedSession.h"

#include <QSet>
#include <QString>

/// Behaviour switches for tests, read from TORVANE_STANDIN_* environment
/// variables (listed in main.cpp).
struct StandinSwitches
{
    bool neverConnect = false;
    int connectDelayMs = 0;
    int replyDelayMs = 0;
    QSet<QString> delayedMethods; // empty: every method when replyDelayMs > 0
    QSet<QString> failMethods;
    QSet<QString> dropMethods;
    QSet<QString> malformedMethods;
    QSet<QString> oversizedMethods;
    int replyPaddingBytes = 0;
    qint64 frameLimit = MelvoraWire::kMaxFrameLength; // larger replies become errors
    int eventFloodCount = 0;
    QString eventFloodType = QStringLiteral("log");
    bool ignoreSigterm = false;
    int crashAfterMs = -1;
    MixedPortLimits mixedLimits;

    [[nodiscard]] static StandinSwitches fromEnvironment();

    /// Whether a method list ("*" for all) names the method.
    [[nodiscard]] static bool names(const QSet<QString> &methods, const QString &method)
    {
        return methods.contains(method) || methods.contains(QStringLiteral("*"));
    }

    [[nodiscard]] bool delays(const QString &method) const
    {
        return replyDelayMs > 0 && (delayedMethods.isEmpty() || names(delayedMethods, method));
    }
};
