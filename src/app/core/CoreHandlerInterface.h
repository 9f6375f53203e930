#pragma once

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>
#include <variant>

#include "async/Completer.h"
#include "common/Clock.h"
#include "common/OwnerLifetime.h"
#include "enum/Enums.h"
#include "models/ActionParams.h"
#include "models/ActionResult.h"
#include "models/ProxiesData.h"
#include "models/Result.h"
#include "json/Json.h"

#include <tl/expected.hpp>

/// What a reply hands to the waiting caller: the reply's "data", or, for
/// "getConfig", the reply turned into a result.
using CoreValue = std::variant<Json, Result<Json>>;

/// The JSON a reply carries: text from the wire decoded once, a structured
/// reply as it came, nothing when the core gave no answer, null or empty
/// text; an error when the text is not JSON.
using CoreJson = tl::expected<std::optional<Json>, QString>;

/// The typed core operations, built on one guarded request. The service
/// that owns the transport supplies invoke() and completer().
class CoreHandlerInterface
{
public:
    virtual ~CoreHandlerInterface() = default;

    /// Registers a request, sends it and waits for its value: nothing at the
    /// time limit (180 s when none is given) or when the service shuts down.
    /// Once the service is destroyed a pending request never ends.
    virtual QCoro::Task<std::optional<CoreValue>> invoke(
        ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout)
        = 0;

    /// The transport's connected signal: complete while a core is connected,
    /// replaced by a pending one at every disconnect.
    [[nodiscard]] virtual Completer<> completer() const = 0;

    /// The value a reply hands to its caller.
    [[nodiscard]] static CoreValue parasResult(const ActionResult &result);
    /// The same, moving the reply's data instead of copying it.
    [[nodiscard]] static CoreValue parasResult(ActionResult &&result);

    // The typed core operations. Each sends one guarded request and turns a
    // missing answer into the operation's fixed default (false, "", ...).

    QCoro::Task<bool> init(InitParams params);
    QCoro::Task<bool> isInit();
    /// The core's reading of a profile file; a success with no data when the
    /// core gives no answer.
    QCoro::Task<Result<Json>> getConfig(QString path);
    /// "" when the file is valid, else the core's message; nothing when the
    /// core gave no answer, so a silent core never passes a file as valid.
    QCoro::Task<std::optional<QString>> validateConfig(QString path);
    // "" on success, else the core's message; nothing when the core gave no
    // answer, so a silent core never counts as having applied the change.
    QCoro::Task<std::optional<QString>> setupConfig(SetupParams params);
    QCoro::Task<std::optional<QString>> updateConfig(UpdateParams params);
    QCoro::Task<std::optional<QString>> changeProxy(ChangeProxyParams params);
    /// The core's proxies listing; empty when the core gives no answer, an
    /// error when the reply is not a listing.
    QCoro::Task<tl::expected<ProxiesData, QString>> getProxies();
    /// A traffic record; nothing when the core gives no answer.
    QCoro::Task<CoreJson> getTraffic(bool onlyProxy);
    QCoro::Task<CoreJson> getTotalTraffic(bool onlyProxy);
    /// Sent without waiting for the reply.
    void resetTraffic();
    /// The delay record; a failed one (-1) when the core gives no answer.
    QCoro::Task<CoreJson> asyncTestDelay(QString url, QString proxyName);
    /// {"connections": [...]}; nothing when the core gives no answer.
    QCoro::Task<CoreJson> getConnections();
    QCoro::Task<bool> closeConnection(QString id);
    QCoro::Task<bool> closeConnections();
    QCoro::Task<bool> resetConnections();
    /// The provider list, or one provider; nothing when the core gives no answer.
    QCoro::Task<CoreJson> getExternalProviders();
    QCoro::Task<CoreJson> getExternalProvider(QString name);
    QCoro::Task<QString> updateExternalProvider(QString name);
    QCoro::Task<QString> sideLoadExternalProvider(QString name, QString data);
    QCoro::Task<QString> updateGeoData(UpdateGeoDataParams params);
    QCoro::Task<bool> startListener();
    QCoro::Task<bool> stopListener();
    /// Sent without waiting for the reply.
    void startLog();
    /// Decimal text of the core's memory use; "" when the core gives no answer.
    QCoro::Task<QString> getMemory();
    QCoro::Task<bool> forceGc();
    QCoro::Task<bool> crash();
    QCoro::Task<QString> deleteFile(QString path);

    /// Time limit of a latency test request.
    static constexpr std::chrono::seconds delayTestLimit { 11 };
    /// Timeout the core applies to one latency test, in milliseconds.
    static constexpr int delayTestTimeoutMs = 8000;

protected:
    /// Waits up to 10 s for the connected signal, then invoke(); nothing
    /// (and nothing sent) when the core does not connect in time.
    QCoro::Task<std::optional<CoreValue>> request(
        ActionMethod method, Json data = nullptr, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    /// Source of the time limits; tests shorten them.
    [[nodiscard]] virtual Clock &clock() const { return Clock::system(); }

private:
    /// A request whose handler went never answers its caller.
    OwnerLifetime m_lifetime;

    QCoro::Task<bool> requestBool(ActionMethod method, Json data = nullptr);
    QCoro::Task<QString> requestText(ActionMethod method, Json data = nullptr);
    /// requestText that tells a missing answer (nothing) from an empty one.
    QCoro::Task<std::optional<QString>> requestAnswer(ActionMethod method, Json data);
    QCoro::Task<CoreJson> requestJson(ActionMethod method, Json data = nullptr);
    /// The JSON of a reply; text is decoded here, once.
    static QCoro::Task<CoreJson> jsonOf(std::optional<CoreValue> value);
};

/// Starting and stopping the core process, as the controller exposes it.
class CoreProcessControl
{
public:
    virtual ~CoreProcessControl() = default;

    /// Starts the core; the empty text once the attempt has ended, whatever its outcome.
    virtual QCoro::Task<QString> preload() = 0;
    /// Stops the core; with `wait`, returns once the core's connection has ended.
    virtual QCoro::Task<bool> shutdown(bool wait) = 0;
    /// Stops the core and the IPC server for good.
    virtual QCoro::Task<> destroy() = 0;
};
