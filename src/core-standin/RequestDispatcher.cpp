/*
 * Maps request names to calls on a CoreRuntime and wraps each result in a CoreReply. dispatch is
 * one coroutine that compares the method name with each branch in turn; params and flag unpack the
 * JSON argument before the call, and jsonText packs structured results after it. Branches that run
 * a delay test or an update await a task, so other work may happen before their reply is ready.
 * The dispatcher keeps only a reference to the runtime, which must outlive it and any unfinished
 * dispatch.
 */
#include "RequestDispatcher.h"

#include "CoreRuntime.h"

#include <limits>

namespace
{
    using StandinJson::at;
    using StandinJson::str;
    using StandinJson::toQString;

    /// Parameters arrive as the JSON text of a record; an object is taken as is.
    Json params(const Json &data)
    {
        if (data.is_object())
            return data;
        // Numbers, arrays and other kinds are treated like missing parameters and give null.
        if (!data.is_string())
            return Json();
        // The last argument turns exceptions off, so malformed text gives a discarded value, which
        // is swapped for null below. Valid text need not hold an object: the text "5" comes back
        // as the number 5.
        Json parsed = Json::parse(data.get<std::string>(), nullptr, false);
        return parsed.is_discarded() ? Json() : parsed;
    }

    /// A reply whose data is the JSON text of a value.
    Json jsonText(const Json &value)
    {
        // The value goes out as a JSON string that holds JSON, so {"a": 1} arrives as text and the
        // receiver has to parse it once more.
        return Json(StandinJson::dump(value));
    }

    // Reads a switch sent as a JSON boolean or as the text "true". The comparison is exact, so
    // "True", "1", the number 1 and null all count as false.
    bool flag(const Json &data)
    {
        if (data.is_boolean())
            return data.get<bool>();
        if (data.is_string())
            return data.get<std::string>() == "true";
        return false;
    }
}

RequestDispatcher::RequestDispatcher(CoreRuntime &runtime)
    : m_runtime(runtime)
{
}

// dispatch does not read this list, so a new method has to be added in both places. The list is
// built on the first call and shared by reference afterwards.
const QStringList &RequestDispatcher::methods()
{
    static const QStringList names {
        QStringLiteral("message"),
        QStringLiteral("initClash"),
        QStringLiteral("getIsInit"),
        QStringLiteral("forceGc"),
        QStringLiteral("shutdown"),
        QStringLiteral("validateConfig"),
        QStringLiteral("updateConfig"),
        QStringLiteral("getConfig"),
        QStringLiteral("getProxies"),
        QStringLiteral("changeProxy"),
        QStringLiteral("getTraffic"),
        QStringLiteral("getTotalTraffic"),
        QStringLiteral("resetTraffic"),
        QStringLiteral("asyncTestDelay"),
        QStringLiteral("getConnections"),
        QStringLiteral("closeConnections"),
        QStringLiteral("resetConnections"),
        QStringLiteral("closeConnection"),
        QStringLiteral("getExternalProviders"),
        QStringLiteral("getExternalProvider"),
        QStringLiteral("updateGeoData"),
        QStringLiteral("updateExternalProvider"),
        QStringLiteral("sideLoadExternalProvider"),
        QStringLiteral("startLog"),
        QStringLiteral("stopLog"),
        QStringLiteral("startListener"),
        QStringLiteral("stopListener"),
        QStringLiteral("getCountryCode"),
        QStringLiteral("getMemory"),
        QStringLiteral("crash"),
        QStringLiteral("setupConfig"),
        QStringLiteral("deleteFile"),
        QStringLiteral("setState"),
        QStringLiteral("startTun"),
        QStringLiteral("stopTun"),
        QStringLiteral("getRunTime"),
        QStringLiteral("updateDns"),
        QStringLiteral("getAndroidVpnOptions"),
        QStringLiteral("getCurrentProfileName"),
    };
    return names;
}

// Both arguments are taken by value because a coroutine keeps its parameters in its own frame:
// they stay valid across co_await, where a reference to a caller's temporary would dangle. Names
// must match exactly, case included. Only a failed getConfig and an unknown method pass false as
// the second value of the reply; other outcomes travel in its data.
QCoro::Task<CoreReply> RequestDispatcher::dispatch(QString method, Json data)
{
    CoreRuntime &core = m_runtime;
    if (method == QStringLiteral("initClash")) {
        const Json p = params(data);
        // When intIn yields no value, 0 is passed on, so initialise runs in either case.
        const int version = StandinJson::intIn(at(p, "version"), 0, std::numeric_limits<int>::max()).value_or(0);
        co_return CoreReply { core.initialise(toQString(at(p, "home-dir")), version) };
    }
    if (method == QStringLiteral("getIsInit"))
        co_return CoreReply { core.isInitialised() };
    // Acknowledged at once, without a call to the core.
    if (method == QStringLiteral("forceGc"))
        co_return CoreReply { true };
    if (method == QStringLiteral("shutdown")) {
        core.shutdown();
        co_return CoreReply { true };
    }
    // The data itself is the argument here, so it is read directly and not through params.
    if (method == QStringLiteral("validateConfig"))
        co_return CoreReply { str(core.validate(toQString(data))) };
    if (method == QStringLiteral("updateConfig"))
        co_return CoreReply { str(core.updateParams(params(data))) };
    if (method == QStringLiteral("getConfig")) {
        auto document = core.profileDocument(toQString(data));
        if (!document)
            co_return CoreReply { str(document.error()), false };
        // The document is sent as a JSON value, unlike the replies that go through jsonText.
        co_return CoreReply { *document };
    }
    if (method == QStringLiteral("getProxies"))
        co_return CoreReply { core.proxies() };
    if (method == QStringLiteral("changeProxy")) {
        // The keys are hyphenated here, while sideLoadExternalProvider reads "providerName", so
        // the spelling cannot be carried over from one method to the other.
        const Json p = params(data);
        co_return CoreReply { str(core.changeProxy(toQString(at(p, "group-name")), toQString(at(p, "proxy-name")))) };
    }
    // For both traffic getters the data is the switch itself, not a record with a field.
    if (method == QStringLiteral("getTraffic"))
        co_return CoreReply { jsonText(core.tracker().rate(flag(data))) };
    if (method == QStringLiteral("getTotalTraffic"))
        co_return CoreReply { jsonText(core.tracker().total(flag(data))) };
    if (method == QStringLiteral("resetTraffic")) {
        core.tracker().resetTraffic();
        co_return CoreReply { true };
    }
    if (method == QStringLiteral("asyncTestDelay")) {
        const Json p = params(data);
        // Out of range (1e300, 2^32 + 1, ...) means the default, never a wrapped value.
        const int timeout = StandinJson::intIn(at(p, "timeout"), 0, std::numeric_limits<int>::max()).value_or(0);
        // Named locals live in the coroutine frame until the reply is made, so name and url stay
        // valid while the test is pending, even if testDelay refers to them. Temporaries written
        // into the call would be gone at the end of that statement.
        const QString name = toQString(at(p, "proxy-name"));
        const QString url = toQString(at(p, "test-url"));
        auto testDelayTask = core.testDelay(name, url, timeout);
        const Json delay = co_await std::move(testDelayTask);
        co_return CoreReply { jsonText(delay) };
    }
    if (method == QStringLiteral("getConnections"))
        co_return CoreReply { jsonText(core.tracker().connectionsJson()) };
    // Two names for one action, answered with true in either case, whereas closeConnection passes
    // on the result of close.
    if (method == QStringLiteral("closeConnections") || method == QStringLiteral("resetConnections")) {
        core.tracker().closeAll();
        co_return CoreReply { true };
    }
    if (method == QStringLiteral("closeConnection"))
        co_return CoreReply { core.tracker().close(toQString(data)) };
    if (method == QStringLiteral("getExternalProviders"))
        co_return CoreReply { jsonText(core.providers()) };
    if (method == QStringLiteral("getExternalProvider")) {
        const auto provider = core.provider(toQString(data));
        // When there is no such provider the reply is an empty string and not the text null, so
        // the receiver has to check for that before parsing.
        co_return CoreReply { provider ? jsonText(*provider) : str(QString()) };
    }
    if (method == QStringLiteral("updateGeoData")) {
        const Json p = params(data);
        // Kept as named locals for the same reason as in asyncTestDelay: the task may still need
        // them while it is suspended.
        const QString geoType = toQString(at(p, "geo-type"));
        const QString geoName = toQString(at(p, "geo-name"));
        auto updateGeoDataTask = core.updateGeoData(geoType, geoName);
        const QString result = co_await std::move(updateGeoDataTask);
        co_return CoreReply { str(result) };
    }
    if (method == QStringLiteral("updateExternalProvider")) {
        const QString name = toQString(data);
        auto updateProviderTask = core.updateProvider(name);
        const QString result = co_await std::move(updateProviderTask);
        co_return CoreReply { str(result) };
    }
    if (method == QStringLiteral("sideLoadExternalProvider")) {
        const Json p = params(data);
        // The content arrives as text inside the JSON and is handed on as its UTF-8 bytes.
        co_return CoreReply { str(
            core.sideLoadProvider(toQString(at(p, "providerName")), toQString(at(p, "data")).toUtf8())) };
    }
    if (method == QStringLiteral("startLog")) {
        core.setLogStreaming(true);
        co_return CoreReply { true };
    }
    if (method == QStringLiteral("stopLog")) {
        core.setLogStreaming(false);
        co_return CoreReply { true };
    }
    if (method == QStringLiteral("startListener"))
        co_return CoreReply { core.startListener() };
    if (method == QStringLiteral("stopListener"))
        co_return CoreReply { core.stopListener() };
    // The number goes out as decimal text, so 5242880 is sent as the string "5242880". getRunTime
    // does the same.
    if (method == QStringLiteral("getMemory"))
        co_return CoreReply { str(QString::number(core.memoryBytes())) };
    if (method == QStringLiteral("getRunTime"))
        co_return CoreReply { str(QString::number(core.runTimeMs())) };
    if (method == QStringLiteral("setupConfig"))
        co_return CoreReply { str(core.setup(params(data))) };
    if (method == QStringLiteral("deleteFile"))
        co_return CoreReply { str(core.deleteFile(toQString(data))) };
    // Only acknowledged; the process and the core carry on as before.
    if (method == QStringLiteral("crash"))
        co_return CoreReply { true };
    if (method == QStringLiteral("startTun"))
        co_return CoreReply { false }; // no TUN device here
    // With no tunnel to stop, the request counts as done.
    if (method == QStringLiteral("stopTun"))
        co_return CoreReply { true };
    // These names are accepted without any effect. The empty string sets them apart from a name
    // that no branch knows, which gets an error text.
    if (method == QStringLiteral("message") || method == QStringLiteral("setState")
        || method == QStringLiteral("updateDns") || method == QStringLiteral("getCountryCode")
        || method == QStringLiteral("getAndroidVpnOptions") || method == QStringLiteral("getCurrentProfileName")) {
        co_return CoreReply { str(QString()) };
    }
    // Reached only when no branch above has returned, so a new branch must stand before this line.
    co_return CoreReply { str(QStringLiteral("unknown method: %1").arg(method)), false };
}
