#pragma once

#include "CoreConfig.h"

#include <QString>

#include <functional>

/// The core's log: lines become "log" events while the client listens
/// (after startLog), filtered by the configured level.
class CoreLog
{
public:
    using Sink = std::function<void(const Json &record)>;

    void setSink(Sink sink) { m_sink = std::move(sink); }
    void setLevel(LogLevel level) { m_level = level; }
    [[nodiscard]] LogLevel level() const { return m_level; }
    void setStreaming(bool streaming) { m_streaming = streaming; }
    [[nodiscard]] bool isStreaming() const { return m_streaming; }

    void write(LogLevel level, const QString &text) const;

private:
    Sink m_sink;
    LogLevel m_level = LogLevel::Info;
    bool m_streaming = false;
};
