#pragma once

#include "common/Clock.h"

#include <QDateTime>
#include <QString>

namespace DateTimeExt
{
    /// The date as yyyy-MM-dd.
    QString show(const QDateTime &dateTime);
    /// Date and time as yyyy-MM-dd HH:mm:ss (24-hour clock).
    QString showFull(const QDateTime &dateTime);
    bool isBeforeNow(const QDateTime &dateTime, Clock &clock = Clock::system());
    /// How long ago dateTime was, in the current language ("Just now",
    /// "3 days ago"); a moment in the future is "Just now".
    QString getLastUpdateTimeDesc(const QDateTime &dateTime, Clock &clock = Clock::system());
}
