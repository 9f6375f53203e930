#pragma once

#include <optional>

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include "common/CommonPrint.h"

/// Asks LogCapture to install its own logger as appLog()'s while it lives.
struct CapturingAppLog
{
};
inline constexpr CapturingAppLog capturingAppLog {};

/// Collects the lines an app logger emits while the capture lives, without
/// the logger's "[APP] " prefix. Either its own logger, for code that takes
/// one (print()) or logs through appLog() (capturingAppLog), or an existing
/// one; the logger is attached while captured and left as it was afterwards.
class LogCapture final
{
public:
    struct Line
    {
        LogLevel level;
        QString text;
        bool operator==(const Line &) const = default;
    };

    LogCapture()
        : m_own(std::in_place, [](const QString &) {})
        , m_logger(*m_own)
    {
        start();
    }

    explicit LogCapture(CapturingAppLog)
        : m_own(std::in_place, [](const QString &) {})
        , m_logger(*m_own)
        , m_appLogTarget(std::in_place, *m_own)
    {
        start();
    }

    explicit LogCapture(CommonPrint &logger)
        : m_logger(logger)
    {
        start();
    }

    ~LogCapture()
    {
        QObject::disconnect(m_connection);
        m_logger.setAttached(m_wasAttached);
    }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    /// The captured logger.
    [[nodiscard]] CommonPrint &print() { return m_logger; }

    [[nodiscard]] const QList<Line> &lines() const { return m_lines; }
    [[nodiscard]] QStringList texts() const
    {
        QStringList found;
        for (const Line &line : m_lines)
            found.append(line.text);
        return found;
    }
    [[nodiscard]] QStringList textsStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const Line &line : m_lines) {
            if (line.text.startsWith(prefix))
                found.append(line.text);
        }
        return found;
    }

    /// Whether a line is exactly `text` at `level`.
    [[nodiscard]] bool contains(LogLevel level, const QString &text) const
    {
        return m_lines.contains(Line { level, text });
    }
    /// Whether a line at `level` starts with `prefix`.
    [[nodiscard]] bool containsPrefix(LogLevel level, const QString &prefix) const
    {
        return !linesMatching([&](const Line &line) {
            return line.level == level && line.text.startsWith(prefix);
        }).isEmpty();
    }

    /// Lines that contain `text` (at `level` when given).
    [[nodiscard]] int count(const QString &text, std::optional<LogLevel> level = std::nullopt) const
    {
        return static_cast<int>(linesMatching([&](const Line &line) {
            return line.text.contains(text) && (!level || *level == line.level);
        }).size());
    }
    /// Lines that are exactly `text`.
    [[nodiscard]] int countExact(const QString &text) const
    {
        return static_cast<int>(linesMatching([&](const Line &line) { return line.text == text; }).size());
    }

    /// Every line, one per row, for failure messages.
    [[nodiscard]] QString all() const
    {
        QString text;
        for (const Line &line : m_lines)
            text += line.text + u'\n';
        return text;
    }

    void clear() { m_lines.clear(); }

private:
    void start()
    {
        m_wasAttached = m_logger.isAttached();
        m_logger.setAttached(true);
        // The logger is the context: lines logged on other threads arrive on
        // its thread, in order.
        m_connection = QObject::connect(&m_logger, &CommonPrint::entryLogged, &m_logger,
            [this](LogLevel level, const QString &payload, const QDateTime &) {
                static const QString prefix = QStringLiteral("[APP] ");
                m_lines.append({ level, payload.startsWith(prefix) ? payload.mid(prefix.size()) : payload });
            });
    }

    template <typename Predicate> QList<Line> linesMatching(Predicate predicate) const
    {
        QList<Line> found;
        for (const Line &line : m_lines) {
            if (predicate(line))
                found.append(line);
        }
        return found;
    }

    std::optional<CommonPrint> m_own;
    CommonPrint &m_logger;
    std::optional<AppLogTarget> m_appLogTarget;
    QMetaObject::Connection m_connection;
    bool m_wasAttached = false;
    QList<Line> m_lines;
};
