#include "HelperLog.h"

#include "HelperId.h"

#include <syslog.h>

HelperLogSink syslogSink()
{
    // The identifier is a literal, so it outlives the call as openlog needs.
    ::openlog(HelperId::serviceName.data(), LOG_PID | LOG_NDELAY, LOG_DAEMON);
    return [](HelperLogLevel level, const std::string &line) {
        ::syslog(level == HelperLogLevel::error ? LOG_ERR : LOG_INFO, "%s", line.c_str());
    };
}
