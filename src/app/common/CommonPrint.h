#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include <QDateTime>
#include <QObject>
#include <QString>

#include "common/Clock.h"
#include "enum/Enums.h"

/// The app's one logger. Every line goes to the console at once, with secrets
/// masked. Once attached (after start-up), each line is also announced through
/// entryLogged for the in-app log list, and warning and error lines through
/// issueLogged for the persistent issue log. Safe to call from any thread; the
/// signals then reach receivers on their own threads.
class CommonPrint final : public QObject
{
    Q_OBJECT

public:
    /// Receives each console line (already redacted, without line end).
    using ConsoleWriter = std::function<void(const QString &line)>;

    /// Writes to standard output unless `console` is given; stamps entries with `clock`.
    explicit CommonPrint(ConsoleWriter console = {}, Clock &clock = Clock::system(), QObject *parent = nullptr);

    /// The process-wide logger.
    [[nodiscard]] static CommonPrint &instance();

    /// Logs "[APP] " followed by `text`. The level does not filter anything.
    void log(const QString &text, LogLevel level = LogLevel::info);

    /// Until attached, lines reach the console only. The start-up sequence
    /// attaches the logger once the in-app log can take entries.
    void setAttached(bool attached);
    [[nodiscard]] bool isAttached() const;

Q_SIGNALS:
    /// A line for the in-app log list, exactly as logged ("[APP] " and the text).
    void entryLogged(LogLevel level, const QString &payload, const QDateTime &dateTime);

    /// A warning or error line for the persistent issue log; `payload` is
    /// already redacted.
    void issueLogged(LogLevel level, const QString &payload, const QDateTime &dateTime);

private:
    ConsoleWriter m_console;
    Clock &m_clock;
    std::mutex m_consoleMutex;
    std::atomic<bool> m_attached { false };
};

/// Shorthand for CommonPrint::instance().log(...).
inline void appLog(const QString &text, LogLevel level = LogLevel::info)
{
    CommonPrint::instance().log(text, level);
}
