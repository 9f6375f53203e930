#pragma once

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "Wait.h"
#include "common/CommonPrint.h"
#include "core/CoreEventManager.h"
#include "core/IpcBackend.h"
#include "models/Delay.h"
#include "models/Log.h"
#include "models/TrackerInfo.h"

namespace BridgeTest
{
    /// Starts a task now; the holder fills in when it ends.
    template <class T> struct Running
    {
        std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
        [[nodiscard]] bool done() const { return value->has_value(); }
        [[nodiscard]] bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const
        {
            return done() || TestWait::until([this] { return done(); }, timeout);
        }
        [[nodiscard]] const T &get() const { return **value; }
    };

    /// Coroutines resume from the event loop: resumes what the step just made
    /// ready, as the loop would before the test looks again. Other queued
    /// calls (event delivery) stay queued.
    inline void deliverPosted()
    {
        // A resumption posted while others run waits for the next pass, and a
        // resumed step may post the next: a few passes finish the chain.
        for (int pass = 0; pass < 64; ++pass)
            QCoreApplication::sendPostedEvents(QAbstractEventDispatcher::instance(), QEvent::MetaCall);
    }

    template <class T> Running<T> launch(QCoro::Task<T> task)
    {
        Running<T> running;
        [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
            out->emplace(co_await std::move(inner));
        }(std::move(task), running.value);
        deliverPosted();
        return running;
    }

    inline Running<bool> launch(QCoro::Task<> task)
    {
        Running<bool> running;
        [](QCoro::Task<> inner, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            co_await std::move(inner);
            out->emplace(true);
        }(std::move(task), running.value);
        deliverPosted();
        return running;
    }
}

/// The IPC library as the transport sees it, driven by the test: frames are
/// pushed by hand, sent messages are recorded.
class FakeIpcBackend final : public IpcBackend
{
public:
    tl::expected<void, IpcError> restartServer(const QString &socketPath, FrameSink sink) override
    {
        ++restarts;
        this->socketPath = socketPath;
        if (failRestart)
            return tl::unexpected(IpcError { IpcError::Code::callFailed, QStringLiteral("socket busy") });
        m_sink = std::move(sink);
        return {};
    }
    tl::expected<void, IpcError> stopServer() override
    {
        ++stops;
        m_sink = nullptr;
        connected = false;
        return {};
    }
    tl::expected<void, IpcError> sendMessage(const QByteArray &message) override
    {
        if (!connected)
            return tl::unexpected(IpcError { IpcError::Code::callFailed, QStringLiteral("no core connected") });
        sent.append(message);
        return {};
    }
    bool isConnected() override { return connected; }
    tl::expected<void, IpcError> setCorePid(qint64 pid) override
    {
        corePid = pid;
        return {};
    }

    /// Delivers one frame the way the library does.
    void push(const QByteArray &frame)
    {
        if (m_sink)
            m_sink(frame);
        BridgeTest::deliverPosted();
    }
    void push(int type, const QByteArray &payload = {}) { push(QByteArray(1, static_cast<char>(type)) + payload); }
    /// A core connects (library state first, then the frame).
    void connectCore()
    {
        connected = true;
        push(1);
    }
    void disconnectCore()
    {
        connected = false;
        push(2);
    }
    [[nodiscard]] bool hasSink() const { return static_cast<bool>(m_sink); }

    bool connected = false;
    bool failRestart = false;
    int restarts = 0;
    int stops = 0;
    qint64 corePid = -1;
    QString socketPath;
    QList<QByteArray> sent;

private:
    FrameSink m_sink;
};

/// Collects the app log lines (without the "[APP] " prefix) while alive.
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
    {
        m_wasAttached = CommonPrint::instance().isAttached();
        CommonPrint::instance().setAttached(true);
        m_connection = QObject::connect(&CommonPrint::instance(), &CommonPrint::entryLogged,
            [this](LogLevel level, const QString &payload, const QDateTime &) {
                m_lines.append({ level, payload.mid(6) });
            });
    }
    ~LogCapture()
    {
        QObject::disconnect(m_connection);
        CommonPrint::instance().setAttached(m_wasAttached);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] const QList<Line> &lines() const { return m_lines; }
    [[nodiscard]] int count(const QString &text) const
    {
        int n = 0;
        for (const Line &line : m_lines)
            n += line.text == text ? 1 : 0;
        return n;
    }
    [[nodiscard]] bool contains(LogLevel level, const QString &text) const
    {
        return m_lines.contains(Line { level, text });
    }
    [[nodiscard]] bool containsPrefix(LogLevel level, const QString &prefix) const
    {
        for (const Line &line : m_lines) {
            if (line.level == level && line.text.startsWith(prefix))
                return true;
        }
        return false;
    }
    void clear() { m_lines.clear(); }

private:
    QList<Line> m_lines;
    QMetaObject::Connection m_connection;
    bool m_wasAttached = false;
};

/// Records every event it receives, as "kind:text".
class RecordingListener final : public CoreEventListener
{
public:
    void onLog(const Log &log) override { events.append(QStringLiteral("log:") + log.payload); }
    void onDelay(const Delay &delay) override { events.append(QStringLiteral("delay:") + delay.name); }
    void onRequest(const TrackerInfo &info) override { events.append(QStringLiteral("request:") + info.id); }
    void onLoaded(const QString &name) override { events.append(QStringLiteral("loaded:") + name); }
    void onCrash(const QString &message) override { events.append(QStringLiteral("crash:") + message); }

    [[nodiscard]] QStringList crashes() const
    {
        QStringList out;
        for (const QString &event : events) {
            if (event.startsWith(QStringLiteral("crash:")))
                out.append(event.mid(6));
        }
        return out;
    }

    QStringList events;
};

/// Registers a listener on a bus for the life of the scope.
class ScopedListener final
{
public:
    ScopedListener(CoreEventManager &bus, CoreEventListener &listener)
        : m_bus(bus)
        , m_listener(listener)
    {
        m_bus.addListener(&m_listener);
    }
    ~ScopedListener() { m_bus.removeListener(&m_listener); }
    ScopedListener(const ScopedListener &) = delete;
    ScopedListener &operator=(const ScopedListener &) = delete;

private:
    CoreEventManager &m_bus;
    CoreEventListener &m_listener;
};
