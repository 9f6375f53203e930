/*
 * Builds log lines from the client's own text or from a JSON event, and stamps both kinds with the
 * given clock. One field table describes the record for decoding, encoding, text and hash.
 */
#include "models/Log.h"

#include "common/DateTimeExt.h"
#include "models/FieldTable.h"
#include "json/Json.h"

namespace
{
    /// The line's time is the moment of decoding (set by Log::fromJson), not
    /// whatever the payload says.
    struct LogTimeCodec : FieldCodec<QString>
    {
        static QString decode(const Json &, std::string_view) { return {}; }
    };

    constexpr auto logFields = std::tuple(field(&Log::logLevel, "LogLevel").shownAs("logLevel"),
        field(&Log::payload, "Payload").shownAs("payload"), field<LogTimeCodec>(&Log::dateTime, "dateTime"));
}

Log Log::app(const QString &payload, Clock &clock)
{
    return Log { LogLevel::info, payload, DateTimeExt::showFull(clock.now()) };
}

tl::expected<Log, QString> Log::fromJson(const Json &json, Clock &clock)
{
    return decodeJson([&] {
        Log log = FieldTable::fromJson<Log>(json, logFields);
        // Must follow the table decode, which leaves dateTime empty because its codec ignores the
        // JSON value.
        log.dateTime = DateTimeExt::showFull(clock.now());
        return log;
    });
}

MELVORA_RECORD_TO_JSON(Log, logFields)

MELVORA_RECORD_TEXT_AND_HASH(Log, logFields)
