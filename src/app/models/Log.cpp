#include "models/Log.h"

#include "common/DateTimeExt.h"
#include "models/EnumChoice.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

Log Log::app(const QString &payload, Clock &clock)
{
    return Log { LogLevel::info, payload, DateTimeExt::showFull(clock.now()) };
}

tl::expected<Log, QString> Log::fromJson(const Json &json, Clock &clock)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        return Log {
            .logLevel = enumChoice(fields, "LogLevel", LogLevel::info),
            .payload = fields.text("Payload", QString()),
            .dateTime = DateTimeExt::showFull(clock.now()),
        };
    });
}

Json Log::toJson() const
{
    return Json {
        { "LogLevel", logLevel },
        { "Payload", payload },
        { "dateTime", dateTime },
    };
}

QString Log::toString() const
{
    return RecordText(u"Log"_s)
        .field(u"logLevel", logLevel)
        .field(u"payload", payload)
        .field(u"dateTime", dateTime)
        .str();
}

size_t qHash(const Log &log, size_t seed)
{
    return recordHash(seed, log.logLevel, log.payload, log.dateTime);
}
