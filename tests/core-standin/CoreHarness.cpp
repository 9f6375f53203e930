/*
 * Runs the native IPC server inside the test process and the core as a child process, and sorts
 * what the core sends. Frames enter through a static callback that finds the harness in its
 * context pointer; status frames become counters, and data frames become replies, events or
 * unreadable payloads. The waiting methods poll that state through TestWait::until. The server
 * must be ready before start() launches the core, which is why the constructor waits for it.
 */
#include "CoreHarness.h"

#include "melvora_ipc.h"

#include "Wait.h"

#include <gtest/gtest.h>

#include "TestPaths.h"
#include <sys/resource.h>

CoreHarness::CoreHarness(const QString &socketPath)
    : m_socketPath(socketPath)
{
    EXPECT_EQ(melvora_ipc_init_app(), 0) << melvora_ipc_last_error();
    // Hands this to the server as callback context, so the harness must stay at one address, in
    // keeping with its deleted copy operations.
    EXPECT_EQ(melvora_ipc_restart_server(socketPath.toUtf8().constData(), &CoreHarness::sink, this), 0)
        << melvora_ipc_last_error();
    EXPECT_TRUE(TestWait::until([this] { return m_ready > 0; }));
}

CoreHarness::~CoreHarness()
{
    // Stops the server while the members its callback writes to still exist; only then is the
    // process dealt with.
    melvora_ipc_stop_server();
    melvora_ipc_set_core_pid(0);
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool CoreHarness::start(const QProcessEnvironment &extra, bool waitConnected)
{
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QStringLiteral(MELVORA_BINARY_DIR "/bin/TorvaneCore"));
    m_process->setArguments({ m_socketPath });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Added after the system environment, so an entry in extra replaces an inherited one of the
    // same name.
    for (const QString &key : extra.keys())
        environment.insert(key, extra.value(key));
    m_process->setProcessEnvironment(environment);
    // The core's complaints show up in the test output.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (m_stackLimit > 0) {
        // Runs in the child between fork and exec, so the limit binds the core and leaves the test
        // process alone. The value is captured by copy.
        m_process->setChildProcessModifier([limit = m_stackLimit] {
            const rlimit stack { rlim_t(limit), rlim_t(limit) };
            ::setrlimit(RLIMIT_STACK, &stack);
        });
    }
    m_process->start();
    if (!m_process->waitForStarted(5000))
        return false;
    // Admit the core before the event loop can accept its connection.
    melvora_ipc_set_core_pid(m_process->processId());
    if (!waitConnected)
        return true;
    // Compared as a difference, so a second start on one harness waits for a new connection and is
    // not satisfied by an earlier one.
    const int before = m_connected;
    return TestWait::until([&] { return m_connected > before; });
}

bool CoreHarness::isConnected() const
{
    return melvora_ipc_is_connected() == 1;
}

QString CoreHarness::send(const QString &method, const Json &data)
{
    // The counter keeps ids apart when a method is called repeatedly: the first getProxies may be
    // "getProxies#1" and the next "getProxies#2". The id is never empty, which is what marks an
    // event in onFrame.
    const QString id = method + QStringLiteral("#") + QString::number(++m_nextId);
    const Json action { { "method", method.toStdString() }, { "data", data }, { "id", id.toStdString() } };
    const std::string text = action.dump();
    EXPECT_EQ(melvora_ipc_send_message(reinterpret_cast<const unsigned char *>(text.data()), text.size()), 0)
        << melvora_ipc_last_error();
    return id;
}

std::optional<Json> CoreHarness::reply(const QString &id) const
{
    const auto it = m_replies.constFind(id);
    if (it == m_replies.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<Json> CoreHarness::request(const QString &method, const Json &data, std::chrono::milliseconds timeout)
{
    const QString id = send(method, data);
    // Replies are found by id, so others may arrive in between. They stay stored for reply().
    if (!TestWait::until([&] { return m_replies.contains(id); }, timeout))
        return std::nullopt;
    return m_replies.value(id);
}

Json CoreHarness::call(const QString &method, const Json &data)
{
    const auto answer = request(method, data);
    EXPECT_TRUE(answer.has_value()) << "no reply to " << method.toStdString();
    if (!answer)
        return nullptr;
    // Failed checks here do not end the function: the data is still returned, so the caller can
    // show it in its own message.
    EXPECT_EQ(answer->value("code", 0), 0) << method.toStdString() << ": " << answer->dump();
    EXPECT_EQ((*answer)["method"], method.toStdString());
    return (*answer)["data"];
}

Json CoreHarness::callJsonText(const QString &method, const Json &data)
{
    const Json text = call(method, data);
    EXPECT_TRUE(text.is_string()) << method.toStdString() << " answered " << text.dump();
    if (!text.is_string())
        return nullptr;
    return Json::parse(text.get<std::string>());
}

QList<Json> CoreHarness::events(const QString &type) const
{
    QList<Json> out;
    for (const Json &event : m_events) {
        if (event["type"] == type.toStdString())
            out.append(event["data"]);
    }
    return out;
}

bool CoreHarness::waitForEvent(
    const QString &type, const std::function<bool(const Json &)> &predicate, std::chrono::milliseconds timeout)
{
    return TestWait::until(
        [&] {
            for (const Json &event : m_events) {
                if (event["type"] == type.toStdString() && predicate(event["data"]))
                    return true;
            }
            return false;
        },
        timeout);
}

bool CoreHarness::waitExited(std::chrono::milliseconds timeout)
{
    return TestWait::until([&] { return !m_process || m_process->state() == QProcess::NotRunning; }, timeout);
}

void CoreHarness::sink(void *context, const unsigned char *frame, size_t length)
{
    // Byte 0 holds the frame type and the rest is payload, so an empty frame has no type to read.
    if (length == 0)
        return;
    static_cast<CoreHarness *>(context)->onFrame(
        frame[0], QByteArray(reinterpret_cast<const char *>(frame) + 1, static_cast<qsizetype>(length) - 1));
}

void CoreHarness::onFrame(int type, const QByteArray &payload)
{
    switch (type) {
    case MELVORA_IPC_FRAME_READY:
        ++m_ready;
        return;
    case MELVORA_IPC_FRAME_CONNECTED:
        ++m_connected;
        return;
    case MELVORA_IPC_FRAME_DISCONNECTED:
        ++m_disconnected;
        return;
    case MELVORA_IPC_FRAME_ERROR:
        m_errors.append(payload);
        return;
    case MELVORA_IPC_FRAME_DATA:
        break;
    default:
        return;
    }
    // The last argument turns parse exceptions off; bad text comes back as a discarded value and
    // is kept for unreadable().
    const Json message = Json::parse(payload.constData(), payload.constData() + payload.size(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        m_unreadable.append(payload);
        return;
    }
    const auto id = message.find("id");
    if (id == message.end() || !id->is_string())
        return;
    // An empty id marks an event, whose type and data sit inside the message's data. Any other id
    // belongs to a request, and the whole message is stored under it.
    if (id->get<std::string>().empty())
        m_events.append(message["data"]);
    else
        m_replies.insert(QString::fromStdString(id->get<std::string>()), message);
}
