/*
 * Formats dates and turns the age of a moment into a localised phrase, measured against the clock
 * passed in.
 */
#include "common/DateTimeExt.h"

#include "l10n/AppLocalizations.h"

using namespace Qt::StringLiterals;

QString DateTimeExt::show(const QDateTime &dateTime)
{
    return dateTime.toString(u"yyyy-MM-dd"_s);
}

QString DateTimeExt::showFull(const QDateTime &dateTime)
{
    return dateTime.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

bool DateTimeExt::isBeforeNow(const QDateTime &dateTime, Clock &clock)
{
    return dateTime < clock.now();
}

QString DateTimeExt::getLastUpdateTimeDesc(const QDateTime &dateTime, Clock &clock)
{
    const qint64 difference = dateTime.msecsTo(clock.now());
    // Integer division drops the remainder, so 47 hours count as 1 day. Months are 30 days and
    // years 365: 364 days give 12 months, 365 days give 1 year.
    const qint64 days = difference / (24 * 3600 * 1000);
    const AppLocalizations texts = AppLocalizations::current();
    // Units are tried from largest to smallest and the first that reaches 1 wins.
    if (days >= 365)
        return texts.yearsAgo(days / 365);
    if (days >= 30)
        return texts.monthsAgo(days / 30);
    if (days >= 1)
        return texts.daysAgo(days);
    if (const qint64 hours = difference / (3600 * 1000); hours >= 1)
        return texts.hoursAgo(hours);
    if (const qint64 minutes = difference / (60 * 1000); minutes >= 1)
        return texts.minutesAgo(minutes);
    return texts.justNow();
}
