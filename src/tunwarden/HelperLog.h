#pragma once

#include <functional>
#include <string>

/// The daemon's two log levels.
enum class HelperLogLevel
{
    info,
    error,
};

/// Where the daemon's log lines go; tests pass one that records them.
using HelperLogSink = std::function<void(HelperLogLevel level, const std::string &line)>;

/// Writes to syslog (daemon facility) under the identifier "com.melvora.tunwarden".
[[nodiscard]] HelperLogSink syslogSink();
