/*
 * Runs a core as a child process and exchanges messages with it over an IPC transport. Starting
 * and stopping go through m_lock so that their steps do not mix. invoke() files a completer in
 * m_pending under a fresh id and sends the action; incoming payloads queue in m_inbox, are decoded
 * in order and reach handleResult(), which completes the matching completer or publishes an event.
 * A stop leaves a time mark by which onDisconnect() tells an intended disconnect from a crash. The
 * service can be destroyed during a co_await, hence the QPointer checks after many of them.
 */
#include "core/CoreService.h"

#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>

#include "common/CommonPrint.h"
#include "common/Constant.h"
#include "common/StringExt.h"
#include "common/Utils.h"
#include "common/WithTimeout.h"
#include "core/CoreEventManager.h"
#include "models/Action.h"
#include "models/CoreEvent.h"
#include "platform/CommandRunner.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    template <typename T> QCoro::Task<T> awaitCompleter(Completer<T> completer)
    {
        auto awaited = co_await completer;
        co_return awaited;
    }

    QCoro::Task<std::optional<CoreValue>> noValue()
    {
        co_return std::nullopt;
    }
}

CoreService::CoreService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_backend(dependencies.backend)
    , m_corePath(dependencies.corePath)
    , m_commands(dependencies.commands ? *dependencies.commands : CommandRunner::platform())
    , m_clock(dependencies.clock ? *dependencies.clock : Clock::system())
    , m_events(dependencies.events ? *dependencies.events : coreEventManager())
{
    const QString socketPath = dependencies.socketPath.isEmpty() ? unixSocketPath() : dependencies.socketPath;
    m_transport = new IPCCoreTransport(socketPath, m_backend, m_clock, this);
    // The task is dropped on purpose: a QCoro task runs at once up to its first wait and continues
    // from the event loop, so the constructor does not block.
    startServer();
}

CoreService::~CoreService()
{
    // Requests still waiting end here; invoke() sees the service gone and
    // never resumes their callers.
    const QList<Pending> pending = m_pending.values();
    // Emptied before the completions below, so that code they resume finds no stale entry.
    m_pending.clear();
    for (Pending request : pending)
        request.complete(std::nullopt);
    // Tests and the end of the process: no core may outlive its service.
    for (QProcess *process : findChildren<QProcess *>()) {
        // Cut off first, or the kill would call onProcessFinished() on a half-destroyed service.
        // The search by parent also finds a stopped core that is still exiting and that m_process
        // no longer points to.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

qint64 CoreService::processId() const
{
    return m_process ? m_process->processId() : 0;
}

Completer<> CoreService::completer() const
{
    // This handle belongs to the current connection; after a disconnect the transport has a new
    // one, so ask again instead of keeping it.
    return m_transport->connectedSignal();
}

QCoro::Task<> CoreService::startServer()
{
    QPointer<CoreService> self(this);
    auto initTask = m_transport->init();
    const auto started = co_await std::move(initTask);
    if (!self || !started)
        co_return;
    // Installed only once the server is ready. Payloads that arrive earlier wait in the transport,
    // and setDataListener() hands them over before serverReady() is emitted.
    m_transport->setDisconnectHook([this] { onDisconnect(); });
    m_transport->setDataListener([this](const QByteArray &payload) { receive(payload); });
    Q_EMIT serverReady();
}

// --- Requests, replies and events -------------------------------------------

QCoro::Task<std::optional<CoreValue>> CoreService::invoke(
    ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout)
{
    // The '#' keeps the id from ever being empty, which matters because handleResult() takes an
    // empty id for an event.
    const QString id = enumName(method) + u'#' + Utils::id();
    const Pending pending;
    // Filed before sending, so that even an immediate reply finds its entry. The copies of a
    // completer share one state: completing the filed one wakes the wait below.
    m_pending.insert(id, pending);
    const Action action { method, std::move(data), id };
    sendMessage(QString::fromStdString(action.toJson().dump()));

    // Temporaries are kept out of co_await expressions: g++ 12 destroys some twice.
    QPointer<CoreService> self(this);
    // handleResult() and shutdownSteps() complete an entry but leave it in m_pending; this is what
    // takes it out.
    std::function<void()> cleanup = [self, id] {
        if (self)
            self->finishRequest(id);
    };
    // The limit includes the wait for a connection: of the default 180 seconds, up to 20 can pass
    // in sendMessage() before the message leaves. A caller's timeout replaces the default.
    auto waiting = withTimeout<std::optional<CoreValue>>(awaitCompleter(pending), std::move(cleanup), &noValue,
        timeout.value_or(std::chrono::milliseconds(requestLimit)), m_clock);
    auto guarded = OwnerLifetime::guard(self, std::move(waiting));
    auto awaited = co_await std::move(guarded);
    co_return awaited;
}

void CoreService::finishRequest(const QString &id)
{
    const auto it = m_pending.find(id);
    if (it == m_pending.end())
        return;
    // Copied out because erase() invalidates the iterator, and erased first so that a resumed
    // caller no longer sees the entry.
    Pending pending = it.value();
    m_pending.erase(it);
    pending.complete(std::nullopt);
}

// Takes the text by value: the coroutine may be suspended for 20 seconds, long after the caller's
// string is gone.
QCoro::Task<> CoreService::sendMessage(QString message)
{
    QPointer<CoreService> self(this);
    auto waitConnectedTask = m_transport->waitConnected();
    const bool connected = co_await std::move(waitConnectedTask);
    if (!self)
        co_return;
    if (!connected) {
        appLog(u"Drop core message: IPC not connected"_s, LogLevel::warning);
        co_return;
    }
    m_transport->send(message);
}

void CoreService::receive(QByteArray payload)
{
    m_inbox.append(std::move(payload));
    // While a drain is running, its loop picks up the new payload; a second loop would break the
    // arrival order.
    if (!m_draining)
        drainInbox();
}

QCoro::Task<> CoreService::drainInbox()
{
    // A long message is decoded on a worker; a later short one must not
    // overtake it, so each waits for the one before.
    m_draining = true;
    QPointer<CoreService> self(this);
    while (!m_inbox.isEmpty()) {
        auto handling = handleMessage(m_inbox.takeFirst());
        co_await std::move(handling);
        if (!self)
            co_return;
    }
    // There is no wait between the last isEmpty() check and this line, so no payload can be left
    // behind in between.
    m_draining = false;
}

// A malformed message is logged and dropped on its own; drainInbox() then goes on with the next
// one.
QCoro::Task<> CoreService::handleMessage(QByteArray payload)
{
    // One frame carries one whole message, so each is decoded on its own.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(payload);
    if (decoder.hasError()) {
        appLog(u"Failed to parse transport data: the message is not valid UTF-8"_s, LogLevel::error);
        co_return;
    }

    QPointer<CoreService> self(this);
    auto decoding = StringExtension::commonToJSON(text.trimmed());
    auto json = co_await std::move(decoding);
    if (!self)
        co_return;
    if (!json) {
        appLog(u"Failed to parse transport data: "_s + json.error(), LogLevel::error);
        co_return;
    }
    if (!json->is_object()) {
        appLog(u"Failed to parse transport data: the message is not a JSON object"_s, LogLevel::error);
        co_return;
    }
    // Moved on, never copied: a reply can carry a whole profile.
    auto result = ActionResult::fromJson(std::move(*json));
    if (!result) {
        appLog(u"Failed to parse transport data: "_s + result.error(), LogLevel::error);
        co_return;
    }
    handleResult(std::move(*result));
}

// Sorts by id: none means the result is ignored, an empty one marks an event, and any other names
// a request. A reply whose request has already timed out finds no entry and is ignored too.
void CoreService::handleResult(ActionResult result)
{
    if (!result.id)
        return;
    if (result.id->isEmpty()) {
        auto event = CoreEvent::fromJson(std::move(result.data));
        if (event)
            m_events.sendEvent(std::move(*event));
        else
            appLog(u"Failed to parse transport data: "_s + event.error(), LogLevel::error);
        return;
    }
    const auto it = m_pending.constFind(*result.id);
    if (it == m_pending.constEnd())
        return;
    Pending pending = it.value();
    // The entry may already be complete but not yet removed, for example after a shutdown or a
    // duplicate reply; the first outcome stands.
    if (!pending.isCompleted())
        pending.complete(parasResult(std::move(result)));
}

// --- Process lifecycle ------------------------------------------------------

QCoro::Task<QString> CoreService::preload()
{
    auto startTask = start();
    co_await std::move(startTask);
    co_return QString();
}

QCoro::Task<> CoreService::start()
{
    if (m_startInFlight) {
        // A copy, because the start being waited for resets m_startInFlight before it completes
        // this.
        const Completer<> running = *m_startInFlight;
        co_await running;
        co_return;
    }
    Completer<> done;
    // Set before the first wait, so that a second call made meanwhile joins this start.
    m_startInFlight = done;

    QPointer<CoreService> self(this);
    auto steps = m_lock.run([this] { return startSteps(); });
    co_await std::move(steps);
    // Later callers joined this start instead of replacing it.
    if (self)
        m_startInFlight.reset();
    // Comes after the reset, so that a resumed caller who calls start() again gets a new start. As
    // a local handle it also releases the joined callers when the service is gone.
    done.complete();
}

QCoro::Task<> CoreService::startSteps()
{
    QPointer<CoreService> self(this);
    if (m_process) {
        // Remembered here because shutdownSteps() clears m_process. The weak pointer turns null if
        // the process object is deleted during the wait.
        QPointer<QProcess> previous = m_process;
        // Calls the steps directly, not shutdown(), because this start already runs under m_lock.
        // It does not wait for the disconnect, as waitUntilGone() does that with a bound.
        auto shutdownStepsTask = shutdownSteps(false);
        co_await std::move(shutdownStepsTask);
        // Two cores at once would share the mixed port, and the library would
        // still report the old one as connected.
        auto gone = waitUntilGone(previous);
        co_await std::move(gone);
        if (!self)
            co_return;
    }

    const QString corePath = m_corePath;
    // For the log only: owner, group and mode of the executable, such as "root:wheel -rwxr-xr-x".
    // The start goes on whatever the result is.
    auto statRun = m_commands.run(u"/usr/bin/stat"_s, { u"-f"_s, u"%Su:%Sg %Sp"_s, corePath });
    const CommandResult stat = co_await std::move(statRun);
    if (!self)
        co_return;
    appLog(u"[TUN-DIAG] core start corePath="_s + corePath + u" stat=\""_s + stat.standardOutput.trimmed() + u'"',
        LogLevel::info);

    QProcess *process = launchCore(corePath);
    auto processStartedTask = processStarted(process);
    const bool started = co_await std::move(processStartedTask);
    if (!self)
        co_return;
    if (!started) {
        appLog(u"Failed to start core process: "_s + process->errorString(), LogLevel::error);
        // QProcess emits no finished() for a program that failed to start, so onProcessFinished()
        // will not do this cleanup.
        if (m_process == process)
            m_process = nullptr;
        (void)m_backend.setCorePid(0);
        process->disconnect(this);
        process->deleteLater();
        publishCrash(u"core-process-start-failed"_s);
        co_return;
    }

    // A running process is not yet a usable core: it must also connect to the socket within
    // connectWait, or the start counts as failed.
    auto waitConnectedTask = m_transport->waitConnected();
    const bool connected = co_await std::move(waitConnectedTask);
    if (!self)
        co_return;
    if (!connected) {
        appLog(u"Core process started but IPC never connected within timeout; treating as start failure"_s,
            LogLevel::error);
        // Null here if the core exited during the wait, since onProcessFinished() has then cleared
        // it.
        if (m_process)
            stopProcess(std::exchange(m_process, nullptr));
        publishCrash(u"core-start-timeout"_s);
    }
}

QProcess *CoreService::launchCore(const QString &corePath)
{
    // The parent matters: the destructor finds the processes it must end among the service's
    // children.
    auto *process = new QProcess(this);
    process->setProgram(corePath);
    process->setArguments({ m_transport->socketPath() });
    const auto logChunk = [](const QByteArray &chunk) {
        const QString text = QString::fromUtf8(chunk);
        if (!text.isEmpty())
            appLog(text, LogLevel::warning);
    };
    // These connections have the service as receiver, so one process->disconnect(this) cuts them
    // all. They are made before start() so that no output or exit is missed.
    connect(process, &QProcess::readyReadStandardOutput, this,
        [process, logChunk] { logChunk(process->readAllStandardOutput()); });
    connect(process, &QProcess::readyReadStandardError, this,
        [process, logChunk] { logChunk(process->readAllStandardError()); });
    connect(process, &QProcess::finished, this, [this, process] { onProcessFinished(process); });
    process->start(QIODevice::ReadOnly);
    m_process = process;
    // Admit the new core before the event loop can accept its connection.
    if (const qint64 pid = process->processId(); pid > 0)
        (void)m_backend.setCorePid(pid);
    return process;
}

QCoro::Task<bool> CoreService::shutdown(bool wait)
{
    return m_lock.run([this, wait] { return shutdownSteps(wait); });
}

QCoro::Task<bool> CoreService::shutdownSteps(bool wait)
{
    // A new waiter for this stop, in place before anything can cause the disconnect that completes
    // it.
    m_disconnectWaiter = Completer<bool>();
    const Completer<bool> waiter = m_disconnectWaiter;
    // Worked out now, because the lines below clear both m_process and the transport's connected
    // state.
    const bool disconnectFollows = m_process != nullptr || m_transport->isConnected();
    // Recorded before the kill, so that the disconnect it causes is recognised.
    if (disconnectFollows)
        m_lastIntentionalStop = m_clock.elapsed();
    m_transport->disconnected();
    if (m_process)
        stopProcess(std::exchange(m_process, nullptr));

    // Works on a copy, since a resumed caller may change m_pending during the loop.
    const QList<Pending> pending = m_pending.values();
    for (Pending request : pending)
        request.complete(std::nullopt);

    if (!wait || !disconnectFollows)
        co_return true;
    // Has no time limit of its own. It ends through onDisconnect(), or through onProcessFinished()
    // when the library reports no connection; both complete it with true.
    auto awaited = co_await waiter;
    co_return awaited;
}

// Two bounded waits in a row: at most 3 + 2 = 5 seconds for the process to exit, then at most 1
// second for the connection to end, so a restart is held up for about 6 seconds at worst.
QCoro::Task<> CoreService::waitUntilGone(QPointer<QProcess> process)
{
    using namespace std::chrono_literals;
    QPointer<CoreService> self(this);
    if (process && process->state() != QProcess::NotRunning) {
        // The kill after killGrace ends it; the bound covers a clock that never fires.
        // The process is the context: onProcessFinished() disconnects this service.
        Completer<> exited;
        connect(process, &QProcess::finished, process, [exited]() mutable { exited.complete(); });
        connect(process, &QObject::destroyed, this, [exited]() mutable { exited.complete(); });
        QTimer::singleShot(std::chrono::milliseconds(killGrace) + 2s, this, [exited]() mutable { exited.complete(); });
        co_await exited;
    }
    // Asks the library and not the transport, whose own flag shutdownSteps() has already cleared.
    if (self && m_backend.isConnected()) {
        Completer<> disconnected;
        const auto connection
            = connect(m_transport, &IPCCoreTransport::connectionChanged, this, [disconnected](bool connected) mutable {
                  if (!connected)
                      disconnected.complete();
              });
        QTimer::singleShot(1s, this, [disconnected]() mutable { disconnected.complete(); });
        co_await disconnected;
        // The receiver is the service itself, so the connection would otherwise stay for the rest
        // of its life.
        if (self)
            disconnect(connection);
    }
}

void CoreService::stopProcess(QProcess *process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    // A core that ignores SIGTERM must not hold every later start and stop.
    QPointer<QProcess> guard(process);
    // Stored per process because the callers have already let go of m_process, and the next core
    // may be held there while this one is still exiting.
    m_killTimers[process] = m_clock.singleShot(killGrace, [guard] {
        if (!guard || guard->state() == QProcess::NotRunning)
            return;
        appLog(u"Core did not exit after SIGTERM; killing it"_s, LogLevel::warning);
        guard->kill();
    });
}

// Reports no crash itself; that is left to onDisconnect(), when the Disconnected frame arrives.
void CoreService::onProcessFinished(QProcess *process)
{
    m_killTimers.erase(process);
    // After a stop m_process is null or already holds the next core, which must not be cleared.
    if (m_process == process)
        m_process = nullptr;
    process->disconnect(this);
    process->deleteLater();
    // The library reports no connection, so no Disconnected frame is still to
    // come for this core: a shutdown waiting for one is over.
    if (!m_backend.isConnected() && !m_disconnectWaiter.isCompleted()) {
        // No disconnect will use up this mark. Left in place, it could make a crash of the next
        // core within 10 seconds look intended.
        m_lastIntentionalStop.reset();
        Completer<bool> waiter = m_disconnectWaiter;
        waiter.complete(true);
    }
}

void CoreService::onDisconnect()
{
    // Taken out as it is read, so one stop excuses one disconnect. With a stop at 50 s, a
    // disconnect at 53 s is intended (3 < 10), while one at 60 s is a crash (10 is not below 10).
    const auto lastStop = std::exchange(m_lastIntentionalStop, std::nullopt);
    const bool intentional = lastStop && m_clock.elapsed() - *lastStop < intentionalStopWindow;
    if (intentional) {
        appLog(u"Core disconnected after intentional stop (not a crash)"_s, LogLevel::info);
    } else {
        appLog(u"Core disconnected unexpectedly"_s, LogLevel::warning);
        publishCrash(u"core done"_s);
    }
    Completer<bool> waiter = m_disconnectWaiter;
    waiter.complete(true);
}

void CoreService::publishCrash(const QString &message)
{
    m_events.sendEvent(CoreEvent { CoreEventType::crash, Json(message.toStdString()) });
}

QCoro::Task<> CoreService::destroy()
{
    // Does not wait for the core to exit; the kill timer or the destructor ends one that lingers.
    // The server is closed only after the stop.
    auto shutdownTask = shutdown(false);
    co_await std::move(shutdownTask);
    auto closeTask = m_transport->close();
    const auto closed = co_await std::move(closeTask);
    if (!closed)
        appLog(u"Failed to stop IPC server: "_s + closed.error(), LogLevel::error);
}
