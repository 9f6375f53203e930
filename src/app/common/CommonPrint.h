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

    /// Logs "[APP] " followed by `text`. The level does not filter anything.
    void log(const QString &text, LogLevel level = LogLevel::info);

    /// Until attached, lines reach the console only. The start-up sequence
    /// attaches the logger once the in-app log can take entries.
    void setAttached(bool attached);
    [[nodiscard]] bool isAttached() const;

    /// Writes `line` to standard output with secrets masked, as an unattached
    /// logger does.
    static void writeConsoleLine(const QString &line);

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

/// Makes `print` the logger appLog() writes to while this object lives; the
/// one before it comes back afterwards. The composition root installs the
/// process's logger this way; tests install their own.
class AppLogTarget final
{
    Q_DISABLE_COPY_MOVE(AppLogTarget)

public:
    explicit AppLogTarget(CommonPrint &print);
    ~AppLogTarget();

private:
    CommonPrint *m_previous;
};

/// Logs through the installed logger (see AppLogTarget). Without one the line
/// still reaches the console, masked, but no in-app list.
void appLog(const QString &text, LogLevel level = LogLevel::info);
