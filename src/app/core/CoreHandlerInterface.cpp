#include "core/CoreHandlerInterface.h"

#include "common/CommonPrint.h"
#include "common/WithTimeout.h"
#include "models/Delay.h"
#include "models/JsonFields.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    constexpr std::chrono::milliseconds connectWaitLimit = 10s;

    QCoro::Task<bool> connectedOf(Completer<> connected)
    {
        co_await connected;
        co_return true;
    }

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

QCoro::Task<std::optional<CoreValue>> CoreHandlerInterface::request(
    ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout)
{
    QString error = u"no connection within "_s + QString::number(connectWaitLimit.count()) + u" ms"_s;
    bool connected = false;
    // Named locals, not temporaries, in co_await expressions: g++ 12 may
    // destroy such temporaries twice.
    const Completer<> signal = completer();
    std::function<void()> noCleanup;
    std::function<QCoro::Task<bool>()> notConnected = []() -> QCoro::Task<bool> { co_return false; };
    try {
        QCoro::Task<bool> waiting = connectedOf(signal);
        connected = co_await withTimeout<bool>(std::move(waiting), noCleanup, notConnected, connectWaitLimit, clock());
    } catch (const std::exception &exception) {
        error = QString::fromUtf8(exception.what());
    } catch (...) {
        error = u"unknown error"_s;
    }
    if (!connected) {
        appLog(u"Invoke pre "_s + enumName(method) + u" timeout "_s + error, LogLevel::error);
        co_return std::nullopt;
    }
    co_return co_await invoke(method, data, timeout);
}

QCoro::Task<bool> CoreHandlerInterface::requestBool(ActionMethod method, Json data)
{
    const std::optional<std::chrono::milliseconds> defaultLimit;
    const auto value = co_await request(method, data, defaultLimit);
    const Json *reply = dataOf(value);
    co_return reply && reply->is_boolean() && reply->get<bool>();
}

QCoro::Task<QString> CoreHandlerInterface::requestText(ActionMethod method, Json data)
{
    const std::optional<std::chrono::milliseconds> defaultLimit;
    const auto value = co_await request(method, data, defaultLimit);
    const Json *reply = dataOf(value);
    co_return reply ? JsonValue::asText(*reply) : QString();
}

QCoro::Task<std::optional<QString>> CoreHandlerInterface::requestAnswer(ActionMethod method, Json data)
{
    const std::optional<std::chrono::milliseconds> defaultLimit;
    auto requesting = request(method, std::move(data), defaultLimit);
    const auto value = co_await std::move(requesting);
    if (!value)
        co_return std::nullopt;
    const Json *reply = dataOf(value);
    co_return reply ? JsonValue::asText(*reply) : QString();
}

QCoro::Task<bool> CoreHandlerInterface::init(InitParams params)
{
    const Json data = actionParamsData(params);
    co_return co_await requestBool(ActionMethod::initClash, data);
}

QCoro::Task<bool> CoreHandlerInterface::isInit()
{
    const Json none;
    co_return co_await requestBool(ActionMethod::getIsInit, none);
}

QCoro::Task<Result<Json>> CoreHandlerInterface::getConfig(QString path)
{
    const Json data = path;
    const auto value = co_await request(ActionMethod::getConfig, data);
    if (!value)
        co_return Result<Json>::success(std::nullopt);
    if (const auto *result = std::get_if<Result<Json>>(&*value))
        co_return *result;
    co_return Result<Json>::success(std::get<Json>(*value));
}

QCoro::Task<std::optional<QString>> CoreHandlerInterface::validateConfig(QString path)
{
    auto answer = requestAnswer(ActionMethod::validateConfig, Json(path));
    auto result = co_await std::move(answer);
    co_return result;
}

QCoro::Task<std::optional<QString>> CoreHandlerInterface::setupConfig(SetupParams params)
{
    auto answer = requestAnswer(ActionMethod::setupConfig, actionParamsData(params));
    auto result = co_await std::move(answer);
    co_return result;
}

QCoro::Task<std::optional<QString>> CoreHandlerInterface::updateConfig(UpdateParams params)
{
    auto answer = requestAnswer(ActionMethod::updateConfig, actionParamsData(params));
    auto result = co_await std::move(answer);
    co_return result;
}

QCoro::Task<std::optional<QString>> CoreHandlerInterface::changeProxy(ChangeProxyParams params)
{
    auto answer = requestAnswer(ActionMethod::changeProxy, actionParamsData(params));
    auto result = co_await std::move(answer);
    co_return result;
}

QCoro::Task<tl::expected<ProxiesData, QString>> CoreHandlerInterface::getProxies()
{
    const Json none;
    const auto value = co_await request(ActionMethod::getProxies, none);
    if (!value)
        co_return ProxiesData {};
    const Json *reply = dataOf(value);
    co_return ProxiesData::fromJson(reply ? *reply : Json());
}

QCoro::Task<QString> CoreHandlerInterface::getTraffic(bool onlyProxy)
{
    const Json data = onlyProxy;
    co_return co_await requestText(ActionMethod::getTraffic, data);
}

QCoro::Task<QString> CoreHandlerInterface::getTotalTraffic(bool onlyProxy)
{
    const Json data = onlyProxy;
    co_return co_await requestText(ActionMethod::getTotalTraffic, data);
}

void CoreHandlerInterface::resetTraffic()
{
    request(ActionMethod::resetTraffic);
}

QCoro::Task<QString> CoreHandlerInterface::asyncTestDelay(QString url, QString proxyName)
{
    const Json data = {
        { "proxy-name", proxyName },
        { "timeout", delayTestTimeoutMs },
        { "test-url", url },
    };
    const Json text = data.dump();
    const std::optional<std::chrono::milliseconds> limit = std::chrono::milliseconds(delayTestLimit);
    const auto value = co_await request(ActionMethod::asyncTestDelay, text, limit);
    if (!value) {
        const Delay failed { proxyName, url, -1 };
        co_return QString::fromStdString(failed.toJson().dump());
    }
    const Json *reply = dataOf(value);
    co_return reply ? JsonValue::asText(*reply) : QString();
}

QCoro::Task<QString> CoreHandlerInterface::getConnections()
{
    const Json none;
    co_return co_await requestText(ActionMethod::getConnections, none);
}

QCoro::Task<bool> CoreHandlerInterface::closeConnection(QString id)
{
    const Json data = id;
    co_return co_await requestBool(ActionMethod::closeConnection, data);
}

QCoro::Task<bool> CoreHandlerInterface::closeConnections()
{
    const Json none;
    co_return co_await requestBool(ActionMethod::closeConnections, none);
}

QCoro::Task<bool> CoreHandlerInterface::resetConnections()
{
    const Json none;
    co_return co_await requestBool(ActionMethod::resetConnections, none);
}

QCoro::Task<QString> CoreHandlerInterface::getExternalProviders()
{
    const Json none;
    co_return co_await requestText(ActionMethod::getExternalProviders, none);
}

QCoro::Task<QString> CoreHandlerInterface::getExternalProvider(QString name)
{
    const Json data = name;
    co_return co_await requestText(ActionMethod::getExternalProvider, data);
}

QCoro::Task<QString> CoreHandlerInterface::updateExternalProvider(QString name)
{
    const Json data = name;
    co_return co_await requestText(ActionMethod::updateExternalProvider, data);
}

QCoro::Task<QString> CoreHandlerInterface::sideLoadExternalProvider(QString name, QString data)
{
    const Json params = { { "providerName", name }, { "data", data } };
    const Json text = params.dump();
    co_return co_await requestText(ActionMethod::sideLoadExternalProvider, text);
}

QCoro::Task<QString> CoreHandlerInterface::updateGeoData(UpdateGeoDataParams params)
{
    const Json data = actionParamsData(params);
    co_return co_await requestText(ActionMethod::updateGeoData, data);
}

QCoro::Task<bool> CoreHandlerInterface::startListener()
{
    const Json none;
    co_return co_await requestBool(ActionMethod::startListener, none);
}

QCoro::Task<bool> CoreHandlerInterface::stopListener()
{
    const Json none;
    co_return co_await requestBool(ActionMethod::stopListener, none);
}

void CoreHandlerInterface::startLog()
{
    request(ActionMethod::startLog);
}

QCoro::Task<QString> CoreHandlerInterface::getMemory()
{
    const Json none;
    co_return co_await requestText(ActionMethod::getMemory, none);
}

QCoro::Task<bool> CoreHandlerInterface::forceGc()
{
    const Json none;
    co_return co_await requestBool(ActionMethod::forceGc, none);
}

QCoro::Task<bool> CoreHandlerInterface::crash()
{
    const Json none;
    co_return co_await requestBool(ActionMethod::crash, none);
}

QCoro::Task<QString> CoreHandlerInterface::deleteFile(QString path)
{
    const Json data = path;
    co_return co_await requestText(ActionMethod::deleteFile, data);
}
