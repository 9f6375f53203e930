/*
 * Plays the core's side of the link to the client: it answers JSON requests and sends events, with
 * switches that make it slow, fail or break on purpose. start() opens the link after a delay; a
 * message then goes through onMessage() to answer(), which awaits the dispatcher and alters the
 * reply as the switches ask. Events from the runtime arrive through the sink set in the
 * constructor and leave through sendEvent(). Replies and events share one link and one frame
 * limit.
 */
#include "StandinCore.h"

#include "FrameCodec.h"

#include <QCoroTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace
{
    constexpr auto kConnectPatience = std::chrono::seconds(20);
}

// The parameter is empty once moved, so the runtime is built from m_switches. Members are
// initialised in declaration order, so the class must declare m_switches ahead of m_runtime.
StandinCore::StandinCore(QString socketPath, StandinSwitches switches, QObject *parent)
    : QObject(parent)
    , m_switches(std::move(switches))
    , m_link(std::move(socketPath))
    , m_runtime(m_switches.mixedLimits)
    , m_dispatcher(m_runtime)
{
    m_runtime.setEventSink([this](const QString &type, const Json &data) { sendEvent(type, data); });
    connect(&m_link, &CoreLink::connected, this, &StandinCore::onConnected);
    connect(&m_link, &CoreLink::messageReceived, this, &StandinCore::onMessage);
    connect(&m_link, &CoreLink::closed, this, [this](const QString &reason) {
        std::fprintf(stderr, "TorvaneCore: %s\n", qPrintable(reason));
        Q_EMIT finished();
    });
}

void StandinCore::start()
{
    if (m_switches.neverConnect)
        return;
    // A negative delay counts as 0. Even then the link opens from the event loop, after start()
    // has returned.
    QTimer::singleShot(std::max(0, m_switches.connectDelayMs), this, [this] { m_link.open(kConnectPatience); });
}

void StandinCore::onConnected()
{
    if (m_switches.eventFloodCount > 0)
        floodEvents();
    // A negative value means no scheduled crash, while 0 crashes on a later turn of the event
    // loop, after the flood above was sent.
    if (m_switches.crashAfterMs >= 0)
        QTimer::singleShot(m_switches.crashAfterMs, this, [this] { crash(QStringLiteral("scheduled crash")); });
}

void StandinCore::onMessage(const QByteArray &message)
{
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
    const Json request = Json::parse(message.constData(), message.constData() + message.size(), nullptr, false);
    if (request.is_discarded() || !request.is_object() || !StandinJson::at(request, "method").is_string()) {
        std::fprintf(stderr, "TorvaneCore: dropped an unreadable request\n");
        return;
    }
    // The task starts at once and runs on after the returned object is dropped, so a later request
    // may be answered before a slow one. The echoed id tells the replies apart.
    answer(StandinJson::toQString(request["method"]), StandinJson::at(request, "id"), StandinJson::at(request, "data"));
}

// Arguments are taken by value because the coroutine can outlive the call: references into the
// request in onMessage() would dangle once it suspends.
QCoro::Task<> StandinCore::answer(QString method, Json id, Json data)
{
    if (!RequestDispatcher::methods().contains(method)) {
        // The reply must name a method the client knows.
        sendReply(
            QStringLiteral("message"), id, Json(QStringLiteral("unknown method: %1").arg(method).toStdString()), false);
        co_return;
    }
    // Keep co_await out of try blocks and compound expressions: g++ 12
    // mishandles temporaries there.
    auto dispatchTask = m_dispatcher.dispatch(method, data);
    CoreReply reply = co_await std::move(dispatchTask);
    if (m_switches.delays(method)) {
        auto pause = QCoro::sleepFor(std::chrono::milliseconds(m_switches.replyDelayMs));
        co_await std::move(pause);
    }
    // The dispatcher has already run, so a dropped or failed method still has its effects.
    // Dropping also skips the crash at the end.
    if (StandinSwitches::names(m_switches.dropMethods, method))
        co_return;
    if (StandinSwitches::names(m_switches.failMethods, method))
        reply = CoreReply { Json(QStringLiteral("standin: forced failure of %1").arg(method).toStdString()), false };

    // Both cases below win over a forced failure. The malformed text stops where the data should
    // begin, so it cannot be parsed and carries no id.
    if (StandinSwitches::names(m_switches.malformedMethods, method)) {
        m_link.send(QByteArray("{\"method\":\"") + method.toUtf8() + QByteArray("\",\"data\":"));
    } else if (StandinSwitches::names(m_switches.oversizedMethods, method)) {
        // A header above the frame limit: the client's server must drop us.
        m_link.sendRaw(QByteArray(MelvoraWire::encodeHeader(MelvoraWire::kMaxFrameLength + 1) + QByteArray("{}")));
    } else {
        sendReply(method, id, reply.data, reply.ok);
    }
    if (method == QStringLiteral("crash"))
        crash(QStringLiteral("crash requested"));
}

void StandinCore::sendReply(const QString &method, const Json &id, const Json &data, bool ok)
{
    Json reply = Json::object();
    reply["method"] = method.toStdString();
    reply["data"] = data;
    reply["id"] = id;
    reply["code"] = ok ? 0 : -1;
    // Added before the size check, so padding can push a reply over the frame limit.
    if (m_switches.replyPaddingBytes > 0)
        reply["padding"] = std::string(static_cast<size_t>(m_switches.replyPaddingBytes), 'x');
    std::string text = StandinJson::dump(reply);
    if (text.size() > static_cast<size_t>(m_switches.frameLimit)) {
        // The client drops a link that carries an oversized frame; an error
        // it can show is the better answer.
        Json refusal = Json::object();
        refusal["method"] = method.toStdString();
        refusal["data"] = QStringLiteral("reply of %1 bytes exceeds the frame limit of %2 bytes")
                              .arg(text.size())
                              .arg(m_switches.frameLimit)
                              .toStdString();
        refusal["id"] = id;
        refusal["code"] = -1;
        text = StandinJson::dump(refusal);
    }
    m_link.send(QByteArray::fromStdString(text));
}

void StandinCore::sendEvent(const QString &type, const Json &data)
{
    // An event has the shape of a reply, with an empty id. Above the limit it is dropped, not
    // replaced by an error, as it answers no request.
    Json event = Json::object();
    event["method"] = "message";
    event["data"] = Json { { "type", type.toStdString() }, { "data", data } };
    event["id"] = "";
    event["code"] = 0;
    const std::string text = StandinJson::dump(event);
    if (text.size() > static_cast<size_t>(m_switches.frameLimit)) {
        std::fprintf(stderr, "TorvaneCore: dropped a %s event of %zu bytes\n", qPrintable(type), text.size());
        return;
    }
    m_link.send(QByteArray::fromStdString(text));
}

void StandinCore::floodEvents()
{
    const QString type = m_switches.eventFloodType;
    // A type other than delay, loaded and request is sent as log events.
    for (int i = 0; i < m_switches.eventFloodCount; ++i) {
        const std::string n = std::to_string(i);
        if (type == QStringLiteral("delay")) {
            sendEvent(type, Json { { "name", "flood-" + n }, { "url", "http://flood.invalid/" }, { "value", i } });
        } else if (type == QStringLiteral("loaded")) {
            // The parentheses matter: braces would build an array with one element instead of a
            // string.
            sendEvent(type, Json("flood-" + n));
        } else if (type == QStringLiteral("request")) {
            TrackedConnection connection;
            connection.id = QStringLiteral("flood-%1").arg(i);
            connection.start = QDateTime::currentDateTimeUtc();
            connection.metadata
                = Json { { "network", "tcp" }, { "host", "flood.invalid" }, { "destinationPort", "80" } };
            connection.chains = QStringList { QStringLiteral("DIRECT") };
            connection.rule = QStringLiteral("Match");
            sendEvent(type, ConnectionTracker::toJson(connection));
        } else {
            sendEvent(QStringLiteral("log"), Json { { "LogLevel", "info" }, { "Payload", "flood " + n } });
        }
    }
}

void StandinCore::crash(const QString &reason)
{
    sendEvent(QStringLiteral("crash"), Json(reason.toStdString()));
    // _Exit() runs no destructors and need not flush streams, so the event and the stderr line are
    // pushed out by hand first.
    m_link.flush();
    std::fprintf(stderr, "TorvaneCore: %s\n", qPrintable(reason));
    std::fflush(stderr);
    std::_Exit(2);
}
