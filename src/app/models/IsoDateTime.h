#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

/// ISO 8601 date-times as the core and the stored records write them.
namespace IsoDateTime
{
    /// Reads a date-time such as "2024-01-31T08:05:09.123456789+08:00" or the
    /// core's "never", "0001-01-01T00:00:00Z". A fraction of any length is
    /// kept to the millisecond (truncated, never rounded into the next
    /// second); a text with "Z" or a zone offset gives UTC, one without gives
    /// local time. Nothing when the text is not a date-time.
    [[nodiscard]] std::optional<QDateTime> parse(QStringView text);

    /// The ISO 8601 text with milliseconds: local time without an offset,
    /// anything else as UTC with "Z". parse() reads it back as the same moment.
    [[nodiscard]] QString format(const QDateTime &dateTime);
}
