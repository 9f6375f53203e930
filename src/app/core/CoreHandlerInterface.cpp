/*
 * Turns each typed core operation into one request and its reply into a plain C++ value. An
 * operation packs its arguments as JSON and goes through request(), which waits for the connection
 * and then calls the transport's invoke(). The reply comes back as an optional CoreValue, which
 * requestBool(), requestText(), requestAnswer() or requestJson() reduces to the operation's return
 * type. These differ mainly in how they show a missing answer, so the choice of helper decides
 * whether a caller can tell silence from an empty reply.
 */
#include "core/CoreHandlerInterface.h"

#include "common/CommonPrint.h"
#include "common/Settled.h"
#include "common/StringExt.h"
#include "common/WithTimeout.h"
#include "models/Delay.h"
#include "models/JsonFields.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Held in milliseconds, so the log text below reads 10000 ms.
    constexpr std::chrono::milliseconds connectWaitLimit = 10s;

    // Gives the valueless signal a result, so that true means connected and the false of the
    // timeout fallback means not connected. The completer is taken by value, which keeps it alive
    // in the coroutine while it waits.
    QCoro::Task<bool> connectedOf(Completer<> connected)
    {
        co_await connected;
        co_return true;
    }

    // Looks through both forms of a reply. The pointer leads into the given value, so it must not
    // outlive it; null stands for no answer as well as for a result without data.
    const Json *dataOf(const std::optional<CoreValue> &value)
    {
        if (!value)
            return nullptr;
        if (const Json *data = std::get_if<Json>(&*value))
            return data;
        const auto &result = std::get<Result<Json>>(*value);
        return result.data ? &*result.data : nullptr;
    }
}

// Only getConfig travels as a Result; getConfig() below relies on that to return the core's result
// unchanged. Other methods hand over the bare data.
CoreValue CoreHandlerInterface::parasResult(const ActionResult &result)
{
    if (result.method == ActionMethod::getConfig)
        return result.toResult();
    return result.data;
}

CoreValue CoreHandlerInterface::parasResult(ActionResult &&result)
{
    if (result.method == ActionMethod::getConfig)
        return std::move(result).toResult();
    return std::move(result.data);
}

// Runs in two stages, each with its own limit: first the wait for a connection, then invoke() with
// the caller's timeout. The wait does not use up any of that timeout.
QCoro::Task<std::optional<CoreValue>> CoreHandlerInterface::request(
    ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout)
{
    // Preset for the timeout case, where no exception supplies a text; a wait that ends in an
    // exception replaces it.
    QString error = u"no connection within "_s + QString::number(connectWaitLimit.count()) + u" ms"_s;
    bool connected = false;
    // Named locals, not temporaries, in co_await expressions: g++ 12 may
    // destroy such temporaries twice.
    const OwnerLifetime::Watch owner = m_lifetime.watch();
    // Already complete while a core is connected, so the wait then ends without using the limit.
    const Completer<> signal = completer();
    std::function<void()> noCleanup;
    std::function<QCoro::Task<bool>()> notConnected = []() -> QCoro::Task<bool> { co_return false; };
    QCoro::Task<bool> waiting = connectedOf(signal);
    auto limited = withTimeout<bool>(std::move(waiting), noCleanup, notConnected, connectWaitLimit, clock());
    // Hands an exception over as part of the outcome, so a failed wait ends in the same log line
    // and empty result as a timeout.
    Settle<bool> settling(limited);
    Settled<bool> outcome = co_await settling;
    // The handler may have been destroyed during the wait. Parking here keeps the coroutine from
    // reaching m_lifetime and invoke() through a dangling this, so this check must come before any
    // use of a member.
    if (!owner) {
        auto parking = OwnerLifetime::park();
        co_await std::move(parking);
    }
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const std::exception &exception) {
            error = QString::fromUtf8(exception.what());
        } catch (...) {
            error = u"unknown error"_s;
        }
    } else {
        connected = *outcome.value;
    }
    if (!connected) {
        appLog(u"Invoke pre "_s + enumName(method) + u" timeout "_s + error, LogLevel::error);
        co_return std::nullopt;
    }
    // The guard extends the same rule to the wait for the reply.
    auto invokeTask = m_lifetime.guard(invoke(method, data, timeout));
    auto awaited = co_await std::move(invokeTask);
    co_return awaited;
}

// Gives true only for a JSON boolean true. No answer, null, or a string such as "true" all give
// false.
QCoro::Task<bool> CoreHandlerInterface::requestBool(ActionMethod method, Json data)
{
    const std::optional<std::chrono::milliseconds> defaultLimit;
    auto requestTask = request(method, data, defaultLimit);
    const auto value = co_await std::move(requestTask);
    const Json *reply = dataOf(value);
    co_return reply && reply->is_boolean() && reply->get<bool>();
}

// Gives "" both for no answer and for a reply without data; use requestAnswer() where the caller
// must tell them apart.
QCoro::Task<QString> CoreHandlerInterface::requestText(ActionMethod method, Json data)
{
    const std::optional<std::chrono::milliseconds> defaultLimit;
    auto requestTask = request(method, data, defaultLimit);
    const auto value = co_await std::move(requestTask);
    const Json *reply = dataOf(value);
    co_return reply ? JsonValue::asText(*reply) : QString();
}

QCoro::Task<std::optional<QString>> CoreHandlerInterface::requestAnswer(ActionMethod method, Json data)
{
    const std::optional<std::chrono::milliseconds> defaultLimit;
    auto requesting = request(method, std::move(data), defaultLimit);
    const auto value = co_await std::move(requesting);
    // Tested on the value itself, since dataOf() would also return null for an answer that carries
    // no data.
    if (!value)
        co_return std::nullopt;
    const Json *reply = dataOf(value);
    co_return reply ? JsonValue::asText(*reply) : QString();
}

QCoro::Task<CoreJson> CoreHandlerInterface::requestJson(ActionMethod method, Json data)
{
    const std::optional<std::chrono::milliseconds> defaultLimit;
    auto requesting = request(method, std::move(data), defaultLimit);
    auto value = co_await std::move(requesting);
    auto decoding = jsonOf(std::move(value));
    CoreJson json = co_await std::move(decoding);
    co_return json;
}

// The order of the checks matters: null becomes nothing, a structured reply passes unchanged, and
// only text is parsed. An array reply is returned as it is, while the text "[1,2]" is decoded into
// an array; text that fails to parse gives the decoder's error.
QCoro::Task<CoreJson> CoreHandlerInterface::jsonOf(std::optional<CoreValue> value)
{
    const Json *reply = dataOf(value);
    if (!reply || reply->is_null())
        co_return std::optional<Json>();
    if (!reply->is_string())
        co_return std::optional<Json>(*reply);
    const QString text = QString::fromStdString(reply->get<std::string>());
    if (text.isEmpty())
        co_return std::optional<Json>();
    auto decoding = StringExtension::commonToJSON(text);
    const auto decoded = co_await std::move(decoding);
    if (!decoded)
        co_return tl::unexpected(decoded.error());
    co_return std::optional<Json>(*decoded);
}

QCoro::Task<bool> CoreHandlerInterface::init(InitParams params)
{
    const Json data = actionParamsData(params);
    // This is a plain function that returns the helper's task. The helper takes its JSON by value,
    // so the local may end here while the request is still running.
    return requestBool(ActionMethod::initClash, data);
}

QCoro::Task<bool> CoreHandlerInterface::isInit()
{
    return requestBool(ActionMethod::getIsInit);
}

QCoro::Task<Result<Json>> CoreHandlerInterface::getConfig(QString path)
{
    const Json data = path;
    auto requestTask = request(ActionMethod::getConfig, data);
    const auto value = co_await std::move(requestTask);
    // Silence becomes a success without data, so callers must check for data and not just for
    // success.
    if (!value)
        co_return Result<Json>::success(std::nullopt);
    if (const auto *result = std::get_if<Result<Json>>(&*value))
        co_return *result;
    // Bare JSON is wrapped as a success, so both forms of CoreValue are accepted.
    co_return Result<Json>::success(std::get<Json>(*value));
}

QCoro::Task<std::optional<QString>> CoreHandlerInterface::validateConfig(QString path)
{
    return requestAnswer(ActionMethod::validateConfig, Json(path));
}

QCoro::Task<std::optional<QString>> CoreHandlerInterface::setupConfig(SetupParams params)
{
    return requestAnswer(ActionMethod::setupConfig, actionParamsData(params));
}

QCoro::Task<std::optional<QString>> CoreHandlerInterface::updateConfig(UpdateParams params)
{
    return requestAnswer(ActionMethod::updateConfig, actionParamsData(params));
}

QCoro::Task<std::optional<QString>> CoreHandlerInterface::changeProxy(ChangeProxyParams params)
{
    return requestAnswer(ActionMethod::changeProxy, actionParamsData(params));
}

QCoro::Task<tl::expected<ProxiesData, QString>> CoreHandlerInterface::getProxies()
{
    const Json none;
    auto requestTask = request(ActionMethod::getProxies, none);
    const auto value = co_await std::move(requestTask);
    // Only a missing answer gives the empty listing. An answer without data goes to the decoder as
    // null, which then decides whether it is an error.
    if (!value)
        co_return ProxiesData {};
    const Json *reply = dataOf(value);
    co_return ProxiesData::fromJson(reply ? *reply : Json());
}

QCoro::Task<CoreJson> CoreHandlerInterface::getTraffic(bool onlyProxy)
{
    const Json data = onlyProxy;
    return requestJson(ActionMethod::getTraffic, data);
}

QCoro::Task<CoreJson> CoreHandlerInterface::getTotalTraffic(bool onlyProxy)
{
    const Json data = onlyProxy;
    return requestJson(ActionMethod::getTotalTraffic, data);
}

void CoreHandlerInterface::resetTraffic()
{
    // QCoro tasks start at once, so dropping the returned task does not cancel the request.
    request(ActionMethod::resetTraffic);
}

QCoro::Task<CoreJson> CoreHandlerInterface::asyncTestDelay(QString url, QString proxyName)
{
    const Json data = {
        { "proxy-name", proxyName },
        { "timeout", delayTestTimeoutMs },
        { "test-url", url },
    };
    // Sent as text: the request's data is a JSON string that holds the object, not the object
    // itself.
    const Json text = data.dump();
    // The core gives up after 8 s and the request after 11 s, which leaves 3 s for the core's own
    // timeout reply to arrive. With the connection wait of up to 10 s before it, a call can take
    // about 21 s.
    const std::optional<std::chrono::milliseconds> limit = std::chrono::milliseconds(delayTestLimit);
    auto requestTask = request(ActionMethod::asyncTestDelay, text, limit);
    auto value = co_await std::move(requestTask);
    if (!value) {
        // Built in the form of a delay record, so the caller decodes silence like a measured
        // result and still learns which proxy and URL it concerns.
        const Delay failed { proxyName, url, -1 };
        co_return std::optional<Json>(failed.toJson());
    }
    auto decoding = jsonOf(std::move(value));
    CoreJson json = co_await std::move(decoding);
    co_return json;
}

QCoro::Task<CoreJson> CoreHandlerInterface::getConnections()
{
    return requestJson(ActionMethod::getConnections);
}

QCoro::Task<bool> CoreHandlerInterface::closeConnection(QString id)
{
    const Json data = id;
    return requestBool(ActionMethod::closeConnection, data);
}

QCoro::Task<bool> CoreHandlerInterface::closeConnections()
{
    return requestBool(ActionMethod::closeConnections);
}

QCoro::Task<bool> CoreHandlerInterface::resetConnections()
{
    return requestBool(ActionMethod::resetConnections);
}

QCoro::Task<CoreJson> CoreHandlerInterface::getExternalProviders()
{
    return requestJson(ActionMethod::getExternalProviders);
}

QCoro::Task<CoreJson> CoreHandlerInterface::getExternalProvider(QString name)
{
    const Json data = name;
    return requestJson(ActionMethod::getExternalProvider, data);
}

QCoro::Task<QString> CoreHandlerInterface::updateExternalProvider(QString name)
{
    const Json data = name;
    return requestText(ActionMethod::updateExternalProvider, data);
}

QCoro::Task<QString> CoreHandlerInterface::sideLoadExternalProvider(QString name, QString data)
{
    const Json params = { { "providerName", name }, { "data", data } };
    // Dumped to text like the latency test's arguments, while updateExternalProvider() sends its
    // name as a plain JSON string.
    const Json text = params.dump();
    return requestText(ActionMethod::sideLoadExternalProvider, text);
}

QCoro::Task<QString> CoreHandlerInterface::updateGeoData(UpdateGeoDataParams params)
{
    const Json data = actionParamsData(params);
    return requestText(ActionMethod::updateGeoData, data);
}

QCoro::Task<bool> CoreHandlerInterface::startListener()
{
    // False covers a refusal as well as silence, so it does not prove that the listener is
    // stopped.
    return requestBool(ActionMethod::startListener);
}

QCoro::Task<bool> CoreHandlerInterface::stopListener()
{
    return requestBool(ActionMethod::stopListener);
}

void CoreHandlerInterface::startLog()
{
    // The task is dropped as in resetTraffic(); a failure to connect shows up only in the log.
    request(ActionMethod::startLog);
}

QCoro::Task<QString> CoreHandlerInterface::getMemory()
{
    return requestText(ActionMethod::getMemory);
}

QCoro::Task<bool> CoreHandlerInterface::forceGc()
{
    return requestBool(ActionMethod::forceGc);
}

QCoro::Task<bool> CoreHandlerInterface::crash()
{
    return requestBool(ActionMethod::crash);
}

QCoro::Task<QString> CoreHandlerInterface::deleteFile(QString path)
{
    const Json data = path;
    // An empty text can mean an empty reply or no answer at all, so it does not confirm the
    // deletion.
    return requestText(ActionMethod::deleteFile, data);
}
