/*
 * Translates method channel calls into one-line JSON requests for the helper, and its replies back
 * into channel replies. The handler picks a coroutine by method name; that coroutine builds the
 * request, has the blocking exchange run on a pool thread and checks the returned line before it
 * answers. Socket failures, refusals and malformed lines end as channel errors, but an absent
 * helper has its own answer for each method. Calls to the helper are wrapped so that their outcome
 * is logged before the caller gets it.
 */
#include "LinuxTunwardenChannel.h"

#include "json/Json.h"

#include <QFile>
#include <QFuture>
#include <QtConcurrentRun>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace
{
    using Exchanged = tl::expected<std::string, TunwardenSocket::Failure>;

    const QString helperErrorCode = u"tunwarden"_s;

    ChannelError helperError(const std::string &message)
    {
        return ChannelError::platform(helperErrorCode, QString::fromStdString(message));
    }

    ChannelError unexpectedReply(const std::string &line)
    {
        // Enough of the line to tell what answered.
        return helperError("unexpected reply from tunwarden: " + line.substr(0, 200));
    }

    // The exchange blocks until it has a reply or runs out of time, so it runs in the global
    // thread pool. The request is moved into the worker, which then depends on nothing the caller
    // owns.
    QCoro::Task<Exchanged> exchangeOffLoop(TunwardenSocket::Request request)
    {
        QFuture<Exchanged> running = QtConcurrent::run(TunwardenSocket::exchange, std::move(request));
        const Exchanged reply = co_await running;
        co_return reply;
    }

    // An indent of -1 puts the JSON on one line, and line breaks inside a text are escaped, so the
    // request stays the single line that the exchange ends with a newline.
    TunwardenSocket::Request helperRequest(
        const LinuxTunwardenChannel::Options &options, const Json &line, std::chrono::milliseconds timeout)
    {
        TunwardenSocket::Request request;
        request.socketPath = QFile::encodeName(options.socketPath).toStdString();
        // Paths are bytes; a text that is not UTF-8 must not end the call with an exception.
        request.line = line.dump(-1, ' ', false, Json::error_handler_t::replace);
        request.timeout = timeout;
        request.helperUid = options.helperUid;
        return request;
    }

    /// The helper's reply line as a JSON object, or why it is not one it may send.
    tl::expected<Json, ChannelError> replyObject(const std::string &line)
    {
        // With exceptions turned off a parse failure gives a discarded value, so broken JSON and a
        // valid non-object such as [1] take the same path.
        Json reply = Json::parse(line, nullptr, false);
        if (reply.is_discarded() || !reply.is_object())
            return tl::unexpected(unexpectedReply(line));
        // Only a text under "error" counts as a refusal; {"error": null} goes on to the caller's
        // own checks.
        const auto error = reply.find("error");
        if (error != reply.end() && error->is_string())
            return tl::unexpected(helperError("tunwarden refused the request: " + error->get<std::string>()));
        return reply;
    }

    void reportHelperCall(const LinuxTunwardenChannel::Options &options, const QString &line)
    {
        if (options.log)
            options.log(u"[TUN-DIAG] tunwarden linux "_s + line);
    }

    QString helperReplyText(const ChannelReply &reply)
    {
        return reply ? QString::fromStdString(reply->dump()) : u"error "_s + reply.error().text();
    }

    QCoro::Task<ChannelReply> helperStatus(LinuxTunwardenChannel::Options options)
    {
        auto pinging = exchangeOffLoop(helperRequest(options, Json { { "method", "ping" } }, options.statusTimeout));
        const Exchanged line = co_await std::move(pinging);
        if (!line) {
            // Nothing listening is an ordinary state here, so it is a successful reply. A time-out
            // or a wrong uid goes on to the error below.
            if (line.error().kind == TunwardenSocket::Failure::Kind::absent)
                co_return Json("unsupported");
            co_return tl::unexpected(helperError(line.error().message));
        }
        const auto reply = replyObject(*line);
        if (!reply)
            co_return tl::unexpected(reply.error());
        // The version is checked but not passed on: {"version": "1.2"} gives "enabled", while {}
        // is an unexpected reply.
        const auto version = reply->find("version");
        if (version == reply->end() || !version->is_string())
            co_return tl::unexpected(unexpectedReply(*line));
        co_return Json("enabled");
    }

    // Options and arguments are taken by value, because the coroutine is still running after the
    // call that started it has returned.
    QCoro::Task<ChannelReply> ensureSetuid(LinuxTunwardenChannel::Options options, Json arguments)
    {
        // Arguments that are not an object get end() as a placeholder; the test below rejects them
        // before `path` is read.
        const auto path = arguments.is_object() ? arguments.find("corePath") : arguments.end();
        if (!arguments.is_object() || path == arguments.end() || !path->is_string())
            co_return tl::unexpected(
                ChannelError::platform(u"badArguments"_s, u"ensureSetuid needs a corePath text"_s));

        const Json request { { "method", "ensureCoreSetuid" }, { "corePath", *path } };
        auto asking = exchangeOffLoop(helperRequest(options, request, options.setuidTimeout));
        const Exchanged line = co_await std::move(asking);
        if (!line) {
            // Unlike in helperStatus, an absent helper is an error here, of the kind an unknown
            // method gives; its text still names the socket path.
            if (line.error().kind == TunwardenSocket::Failure::Kind::absent) {
                co_return tl::unexpected(ChannelError { ChannelError::Kind::notImplemented, u"notImplemented"_s,
                    QString::fromStdString(line.error().message) });
            }
            co_return tl::unexpected(helperError(line.error().message));
        }
        const auto reply = replyObject(*line);
        if (!reply)
            co_return tl::unexpected(reply.error());
        // "ok" must be there as a boolean. "message" may be missing or null, but a value of
        // another type makes the whole reply unexpected.
        const auto ok = reply->find("ok");
        const auto message = reply->find("message");
        if (ok == reply->end() || !ok->is_boolean()
            || (message != reply->end() && !message->is_string() && !message->is_null()))
            co_return tl::unexpected(unexpectedReply(*line));
        // Renames "message" to "msg" and fills a gap with null: {"ok": true} becomes {"ok": true,
        // "msg": null}. A false "ok" is still a successful channel reply, so the caller has to
        // look at it.
        co_return Json { { "ok", *ok }, { "msg", message == reply->end() ? Json() : *message } };
    }

    /// Logs what the helper answered for the call, then hands it on.
    QCoro::Task<ChannelReply> reportedHelperCall(
        LinuxTunwardenChannel::Options options, QString method, QString argument, QCoro::Task<ChannelReply> call)
    {
        // The text logged after the wait reads, for a ping with socket path S: register socket=S
        // -> "enabled". An empty argument leaves the corePath part out.
        const ChannelReply reply = co_await std::move(call);
        reportHelperCall(options,
            method + (argument.isEmpty() ? QString() : u" corePath="_s + argument) + u" socket="_s + options.socketPath
                + u" -> "_s + helperReplyText(reply));
        co_return reply;
    }
}

namespace LinuxTunwardenChannel
{
    MethodChannel::Handler handler(Options options)
    {
        // This lambda is no coroutine itself: it starts one and returns the task. The helper
        // coroutines get their own copies of the options, so a running call does not depend on the
        // closure.
        return [options = std::move(options)](QString method, Json arguments) -> QCoro::Task<ChannelReply> {
            if (method == u"register"_s || method == u"migrate"_s)
                return reportedHelperCall(options, method, QString(), helperStatus(options));
            if (method == u"ensureSetuid"_s) {
                // Taken for the log before the arguments are moved away. Dumping shows a value of
                // any JSON type, a text with its quotes, and replaces bytes that are not UTF-8
                // where a strict dump would throw.
                const QString path = arguments.is_object() && arguments.contains("corePath")
                    ? QString::fromStdString(arguments["corePath"].dump(-1, ' ', false, Json::error_handler_t::replace))
                    : QString();
                return reportedHelperCall(options, method, path, ensureSetuid(options, std::move(arguments)));
            }
            // The method name is a parameter and not a capture, so it lives in the coroutine's own
            // frame.
            return [](QString name) -> QCoro::Task<ChannelReply> {
                co_return tl::unexpected(ChannelError::notImplemented(ShellChannelNames::tunwarden, name));
            }(std::move(method));
        };
    }
}
