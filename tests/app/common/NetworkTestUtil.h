/*
 * Lets a plain test wait for a coroutine and read what the app logs meanwhile. A task is wrapped
 * so that its result lands in a shared slot, and the event loop runs until that slot is filled or
 * time is up. The log capture listens to the shared logger from its construction to its
 * destruction and then restores the logger's state.
 */
#pragma once

#include "Wait.h"

#include "common/CommonPrint.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>

namespace NetworkTestUtil
{
    // If the task throws, the slot stays empty, and the waiting side runs to its deadline.
    template <typename T> QCoro::Task<> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
    {
        *out = co_await std::move(task);
    }

    /// Runs the event loop until task has finished or the deadline passed.
    template <typename T>
    std::optional<T> awaitTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        // Shared, because after a timeout the coroutine may still finish and write here when this
        // function has already returned.
        auto out = std::make_shared<std::optional<T>>();
        storeResult(std::move(task), out);
        (void)TestWait::until([&out] { return out->has_value(); }, timeout);
        // nullopt means that no result arrived in time.
        return *out;
    }

    /// Collects the lines the app logs while it lives (attaches the logger).
    class LogCapture
    {
    public:
        struct Line
        {
            LogLevel level;
            QString text;
        };

        LogCapture()
        {
            CommonPrint &logger = CommonPrint::instance();
            // Read before attaching, so that the destructor can put back the earlier state.
            m_wasAttached = logger.isAttached();
            logger.setAttached(true);
            m_connection = QObject::connect(
                &logger, &CommonPrint::entryLogged, [this](LogLevel level, const QString &payload, const QDateTime &) {
                    static const QString prefix = QStringLiteral("[APP] ");
                    m_lines.append({ level, payload.startsWith(prefix) ? payload.mid(prefix.size()) : payload });
                });
        }
        ~LogCapture()
        {
            // The handler holds a pointer to this object and must not run once it is gone. For the
            // same reason copying is disabled.
            QObject::disconnect(m_connection);
            CommonPrint::instance().setAttached(m_wasAttached);
        }
        LogCapture(const LogCapture &) = delete;
        LogCapture &operator=(const LogCapture &) = delete;

        /// Logged texts without the "[APP] " prefix.
        QStringList texts() const
        {
            QStringList result;
            for (const Line &line : m_lines)
                result.append(line.text);
            return result;
        }
        QList<Line> lines() const { return m_lines; }
        QStringList textsStartingWith(const QString &prefix) const
        {
            QStringList result;
            for (const Line &line : m_lines) {
                if (line.text.startsWith(prefix))
                    result.append(line.text);
            }
            return result;
        }

    private:
        QMetaObject::Connection m_connection;
        bool m_wasAttached = false;
        QList<Line> m_lines;
    };
}
