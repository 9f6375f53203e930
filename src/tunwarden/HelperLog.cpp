#include "HelperLog.h"

#include <syslog.h>

HelperLogSink syslogSink()
{
    ::openlog("com.melvora.tunwarden", LOG_PID | LOG_NDELAY, LOG_DAEMON);
    return [](HelperLogLevel level, const std::string &line) {
        ::syslog(level == HelperLogLevel::error ? LOG_ERR : LOG_INFO, "%s", line.c_str());
    };
}
