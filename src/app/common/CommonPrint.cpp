/*
 * Prefixes and masks each log line, writes it to the console and, once attached, emits it as
 * signals. appLog finds its logger through one atomic pointer that AppLogTarget swaps in and out,
 * and writes straight to standard output when the pointer is null. Each target restores the
 * pointer it found, so nested targets must end in reverse order, and a logger must outlive its
 * target.
 */
#include "common/CommonPrint.h"

#include <atomic>
#include <cstdio>

#include "common/SecretRedaction.h"

using namespace Qt::StringLiterals;

namespace
{
    void writeStdout(const QString &line)
    {
        const QByteArray bytes = line.toUtf8() + '\n';
        // Line and newline go out in one call, so lines from different threads do not mix; the
        // flush keeps them from waiting in the buffer.
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
        std::fflush(stdout);
    }

    /// Read from any thread; set by the composition root (or a test).
    std::atomic<CommonPrint *> installedAppLog { nullptr };
}

CommonPrint::CommonPrint(ConsoleWriter console, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_console(std::move(console))
    , m_clock(clock)
{
    if (!m_console)
        m_console = writeStdout;
}

void CommonPrint::log(const QString &text, LogLevel level)
{
    const QString line = u"[APP] "_s + text;
    // Console text leaves the process, so it is masked like the issue log.
    const QString redacted = redactSecrets(line);
    {
        // The lock covers the console writer alone. It is released before the signals are emitted,
        // so a directly connected receiver may log again without a deadlock; the writer itself
        // must not call log().
        const std::lock_guard lock(m_consoleMutex);
        m_console(redacted);
    }
    if (!m_attached.load())
        return;

    const QDateTime dateTime = m_clock.now();
    Q_EMIT entryLogged(level, line, dateTime);
    if (level == LogLevel::warning || level == LogLevel::error)
        Q_EMIT issueLogged(level, redacted, dateTime);
}

void CommonPrint::setAttached(bool attached)
{
    m_attached.store(attached);
}

bool CommonPrint::isAttached() const
{
    return m_attached.load();
}

void CommonPrint::writeConsoleLine(const QString &line)
{
    writeStdout(redactSecrets(line));
}

AppLogTarget::AppLogTarget(CommonPrint &print)
    : m_previous(installedAppLog.exchange(&print))
{
}

AppLogTarget::~AppLogTarget()
{
    installedAppLog.store(m_previous);
}

void appLog(const QString &text, LogLevel level)
{
    if (CommonPrint *print = installedAppLog.load()) {
        print->log(text, level);
        return;
    }
    CommonPrint::writeConsoleLine(u"[APP] "_s + text);
}
