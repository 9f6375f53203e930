#include "models/IsoDateTime.h"

#include <QRegularExpression>

namespace
{
    // Qt reads a fraction of any length but rounds it to milliseconds; cut it
    // to three digits first so .9999 stays in its own second.
    QString truncatedFraction(QStringView text)
    {
        static const QRegularExpression longFraction(QStringLiteral(R"((:\d\d[.,]\d{3})\d+)"));
        QString result = text.toString();
        result.replace(longFraction, QStringLiteral("\\1"));
        return result;
    }
}

std::optional<QDateTime> IsoDateTime::parse(QStringView text)
{
    const QDateTime parsed = QDateTime::fromString(truncatedFraction(text), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    if (parsed.timeSpec() == Qt::OffsetFromUTC)
        return parsed.toUTC();
    return parsed;
}

QString IsoDateTime::format(const QDateTime &dateTime)
{
    // Zone and offset times are written as UTC, so UTC always reads "Z".
    const Qt::TimeSpec spec = dateTime.timeSpec();
    if (spec == Qt::LocalTime || spec == Qt::UTC)
        return dateTime.toString(Qt::ISODateWithMs);
    return dateTime.toUTC().toString(Qt::ISODateWithMs);
}
