#pragma once

#include <QString>

#include <tl/expected.hpp>

#include "common/Clock.h"
#include "enum/Enums.h"
#include "json/JsonFwd.h"

/// One log line: a core log event or one of the client's own lines.
struct Log
{
    LogLevel logLevel = LogLevel::info;
    QString payload;
    /// Local time the line was recorded, as "2024-01-31 08:05:09".
    QString dateTime;

    /// A client line of level info, stamped now.
    [[nodiscard]] static Log app(const QString &payload, Clock &clock = Clock::system());

    /// Reads "LogLevel" (default info) and "Payload" (default empty). The time
    /// is always the moment of decoding, whatever the payload says.
    [[nodiscard]] static tl::expected<Log, QString> fromJson(const Json &json, Clock &clock = Clock::system());
    /// {"LogLevel", "Payload", "dateTime"}.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const Log &) const = default;
};

size_t qHash(const Log &log, size_t seed = 0);
