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

#include "FakeClock.h"
#include "FakeCommandRunner.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "common/CommonPrint.h"
#include "core/CoreEventManager.h"
#include "core/IpcBackend.h"
#include "models/Delay.h"
#include "models/Log.h"
#include "models/TrackerInfo.h"

namespace BridgeTest
{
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

    /// Starts a task now and lets it run as far as it can without the core.
    template <class T> TaskProbe<T> launch(QCoro::Task<T> task)
    {
        TaskProbe<T> probe(std::move(task));
        deliverPosted();
        return probe;
    }
}

/// The IPC library as the transport sees it, driven by the test: frames are
/// pushed by hand, sent messages are recorded.
class FakeIpcBackend final : public IpcBackend
{
public:
    tl::expected<void, IpcError> restartServer(const QString &path, FrameSink sink) override
    {
        ++restarts;
        socketPath = path;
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

/// What a core service under test is built on: a fake clock, tools that say
/// the core is owned by root, an event bus with a recording listener, and
/// the captured app log.
struct CoreServiceWorld
{
    FakeClock clock;
    FakeCommandRunner commands { CommandResult { 0, QStringLiteral("root:wheel -rwsr-xr-x\n"), {} } };
    CoreEventManager bus;
    RecordingListener listener;
    ScopedListener registration { bus, listener };
    LogCapture logs { capturingAppLog };
};
