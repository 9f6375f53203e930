/*
 * Hands log lines at or above the set level to the sink, relying on the declaration order of
 * LogLevel: at Warning, Info is dropped and Error passes.
 */
#include "CoreLog.h"

void CoreLog::write(LogLevel level, const QString &text) const
{
    if (!m_streaming || !m_sink || m_level == LogLevel::Silent || level < m_level || level == LogLevel::Silent)
        return;
    m_sink(Json { { "LogLevel", logLevelWord(level).toStdString() }, { "Payload", text.toStdString() } });
}
