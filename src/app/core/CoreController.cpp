/*
 * Turns the app's requests to the core into handler calls, and the core's replies into typed
 * results. Preloading, shutdown and destruction go to the process control, the other requests to
 * the handler. Many methods just forward; those that query data await a JSON reply, tell a failed,
 * an empty and a filled reply apart, and then decode it. What an empty reply means is decided per
 * request: zero traffic or no providers in some, an error in others. init() puts the geo files in
 * place before it asks the core to initialise.
 */
#include "core/CoreController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/CommonPrint.h"
#include "common/CoreTasks.h"
#include "common/FileExt.h"
#include "common/StringExt.h"
#include "core/ProxyGroups.h"
#include "profile/ProfileFiles.h"

using namespace Qt::StringLiterals;

// The placeholder geo databases are compiled into the app; a static build
// drops the resource object unless something references it.
static void initGeoResources()
{
    // The macro declares a function of its own and so must be used outside any namespace, which is
    // why this helper is not in the anonymous one below.
    Q_INIT_RESOURCE(core_geo_assets);
}

namespace
{
    // CoreJson has two layers: the outer one carries an error, the inner one may be empty. An
    // empty reply counts as a default Traffic, not as a failure.
    tl::expected<Traffic, QString> trafficOf(const CoreJson &json)
    {
        if (!json)
            return tl::unexpected(json.error());
        if (!*json)
            return Traffic {};
        return Traffic::fromJson(**json);
    }

    // A record the caller needs: an empty reply is an error, as text that is
    // not JSON is.
    tl::expected<Json, QString> requiredJson(const CoreJson &json)
    {
        if (!json)
            return tl::unexpected(json.error());
        if (!*json)
            return tl::unexpected(u"the core sent an empty reply"_s);
        return **json;
    }

    // All or nothing: the first item that cannot be decoded fails the whole list, and the items
    // before it are dropped.
    template <class T> tl::expected<QList<T>, QString> decodeList(const Json &items)
    {
        if (!items.is_array())
            return tl::unexpected(u"expected a list, got "_s + QLatin1StringView(items.type_name()));
        QList<T> decoded;
        decoded.reserve(static_cast<qsizetype>(items.size()));
        for (const Json &item : items) {
            auto value = T::fromJson(item);
            if (!value)
                return tl::unexpected(value.error());
            decoded.append(std::move(*value));
        }
        return decoded;
    }

    // The core's yes or no to a command whose caller goes on either way.
    QCoro::Task<> discarded(QCoro::Task<bool> task)
    {
        // Awaited, not just dropped, so the caller's task finishes after the command has been
        // answered.
        co_await std::move(task);
    }

    // A plain function that takes its items by value, so it can be handed to runTask by address
    // and works on data of its own.
    tl::expected<QList<TrackerInfo>, QString> decodeConnectionList(Json items)
    {
        return decodeList<TrackerInfo>(items);
    }
}

// Each name serves both as the asset's name and as the name of the file in the data directory, so
// a change here must match the compiled-in resources.
const QStringList &CoreController::geoFileNames()
{
    static const QStringList names = { u"GEOIP.metadb"_s, u"GEOIP.dat"_s, u"GEOSITE.dat"_s, u"ASN.mmdb"_s };
    return names;
}

// The ":/" prefix makes QFile read from the compiled-in resources and not from disk.
QString CoreController::defaultAssetDir()
{
    return u":/assets/data"_s;
}

CoreController::CoreController(
    CoreHandlerInterface &handler, CoreProcessControl &process, const AppPath &paths, QString assetDir)
    : m_handler(handler)
    , m_process(process)
    , m_paths(paths)
    , m_assetDir(std::move(assetDir))
{
    // Registers the resources before initGeo() can try to read from them.
    initGeoResources();
}

QCoro::Task<QString> CoreController::preload()
{
    return m_process.preload();
}

// Two kinds of failure stay apart: an error text means the geo files could not be put in place and
// the core was never asked, while false is the core's own answer.
QCoro::Task<tl::expected<bool, QString>> CoreController::init(int version)
{
    if (const auto geo = initGeo(); !geo)
        co_return tl::unexpected(geo.error());
    const InitParams params { m_paths.homeDirPath(), version };
    auto initialising = m_handler.init(params);
    const bool initialised = co_await std::move(initialising);
    co_return initialised;
}

// Copies each geo file that the data directory lacks. It can be repeated: files copied before a
// failure stay and are skipped the next time.
tl::expected<void, QString> CoreController::initGeo() const
{
    // Wrapped in a lambda so that every early return passes through the one place below that logs
    // the failure.
    const auto copyMissing = [this]() -> tl::expected<void, QString> {
        const QString home = m_paths.homeDirPath();
        if (home.isEmpty())
            return tl::unexpected(u"no data directory"_s);
        if (!QDir().mkpath(home))
            return tl::unexpected(u"can't create "_s + home);
        for (const QString &name : geoFileNames()) {
            const QString target = QDir(home).filePath(name);
            // An existing file is kept whatever it holds, so newer databases are not overwritten
            // by the bundled ones.
            if (QFileInfo::exists(target))
                continue;
            QFile asset(m_assetDir + u'/' + name);
            if (!asset.open(QIODevice::ReadOnly))
                return tl::unexpected(u"can't read asset "_s + name + u": "_s + asset.errorString());
            const auto written = FileExt::safeWriteAsBytes(target, asset.readAll());
            if (!written)
                return tl::unexpected(written.error().message);
        }
        return {};
    };
    auto outcome = copyMissing();
    if (!outcome)
        appLog(u"Failed to initialize geo data: "_s + outcome.error(), LogLevel::error);
    return outcome;
}

QCoro::Task<bool> CoreController::isInit()
{
    return m_handler.isInit();
}

// Looks at the handler's completer and answers at once, whereas isInit() gives a task to await.
bool CoreController::isCompleted() const
{
    return m_handler.completer().isCompleted();
}

QCoro::Task<> CoreController::shutdown(bool wait)
{
    return discarded(m_process.shutdown(wait));
}

QCoro::Task<> CoreController::destroy()
{
    return m_process.destroy();
}

// Fetches the profile's parsed configuration and renames its "rule" entry to "rules". A failed
// request, an absent or null answer and an answer that is not a map each give an error.
QCoro::Task<tl::expected<Json, QString>> CoreController::getConfig(ProfileId profileId)
{
    const QString path = m_paths.getProfilePath(profileId.value());
    auto getConfigTask = m_handler.getConfig(path);
    const Result<Json> result = co_await std::move(getConfigTask);
    if (!result.isSuccess())
        co_return tl::unexpected(result.message);
    // No answer is no configuration: an empty map would build a final
    // configuration of the overlay alone and write it over the good one.
    if (!result.data || result.data->is_null())
        co_return tl::unexpected(u"the core gave no configuration for the profile"_s);
    const Json &data = *result.data;
    if (!data.is_object())
        co_return tl::unexpected(u"expected a configuration map, got "_s + QLatin1StringView(data.type_name()));
    // A copy, because the received data is held as const and the entry has to be moved.
    Json config = data;
    // {"mode": "x", "rule": [r]} becomes {"mode": "x", "rules": [r]}. Without a "rule" entry,
    // "rules" is set to null, and a "rules" value already there is replaced.
    Json rules = config.contains("rule") ? config["rule"] : Json();
    config.erase("rule");
    config["rules"] = std::move(rules);
    co_return config;
}

QCoro::Task<std::optional<QString>> CoreController::validateConfig(QString path)
{
    return m_handler.validateConfig(path);
}

// Writes the text to a file because validation works on a path. The error side tells of trouble
// with that file; the optional text inside is the validator's answer, passed on unchanged.
QCoro::Task<tl::expected<std::optional<QString>, QString>> CoreController::validateConfigWithData(QString text)
{
    // The text holds proxy passwords: it goes to the private temporary
    // directory of the profile files, never the shared one.
    const auto written = ProfileExtension::writeTempFile(m_paths, text.toUtf8());
    if (!written)
        co_return tl::unexpected(written.error());
    const QString path = *written;
    auto validating = validateConfig(path);
    const std::optional<QString> message = co_await std::move(validating);
    // Deleted only after the answer has arrived, since the validator needs the file until then. A
    // failed delete is reported in place of the validation message, because the text would
    // otherwise stay on disk unnoticed.
    if (const auto deleted = FileExt::safeDelete(path); !deleted)
        co_return tl::unexpected(deleted.error().message);
    co_return message;
}

// Returns once both the core has answered and the callback has finished, so a slow callback delays
// the answer. The callback may be empty.
QCoro::Task<std::optional<QString>> CoreController::setupConfig(
    SetupParams params, std::function<QCoro::Task<>()> whileLoading)
{
    // The request is under way before the callback starts.
    QCoro::Task<std::optional<QString>> pending = m_handler.setupConfig(std::move(params));
    if (whileLoading) {
        auto loading = whileLoading();
        co_await std::move(loading);
    }
    auto answer = co_await std::move(pending);
    co_return answer;
}

QCoro::Task<std::optional<QString>> CoreController::updateConfig(UpdateParams params)
{
    return m_handler.updateConfig(std::move(params));
}

QCoro::Task<std::optional<QString>> CoreController::changeProxy(ChangeProxyParams params)
{
    return m_handler.changeProxy(std::move(params));
}

QCoro::Task<tl::expected<QList<Group>, QString>> CoreController::getProxiesGroups(
    QString defaultTestUrl, DelayMap delayMap, Shared<TextMap> selectedMap, ProxiesSortType sortType)
{
    auto getProxiesTask = m_handler.getProxies();
    const auto proxies = co_await std::move(getProxiesTask);
    if (!proxies)
        co_return tl::unexpected(proxies.error());
    // Combines the core's raw proxies with the caller's sort type, delays, selections and test
    // URL; toGroupsTask computes the groups from this alone.
    const ComputeGroupsState state { *proxies, sortType, delayMap, selectedMap, defaultTestUrl };
    auto toGroupsTaskTask = toGroupsTask(state);
    auto awaited = co_await std::move(toGroupsTaskTask);
    co_return awaited;
}

QCoro::Task<tl::expected<ProxiesData, QString>> CoreController::getProxiesRaw()
{
    return m_handler.getProxies();
}

QCoro::Task<tl::expected<Traffic, QString>> CoreController::getTraffic(bool onlyProxy)
{
    auto asking = m_handler.getTraffic(onlyProxy);
    const CoreJson json = co_await std::move(asking);
    co_return trafficOf(json);
}

QCoro::Task<tl::expected<Traffic, QString>> CoreController::getTotalTraffic(bool onlyProxy)
{
    auto asking = m_handler.getTotalTraffic(onlyProxy);
    const CoreJson json = co_await std::move(asking);
    co_return trafficOf(json);
}

void CoreController::resetTraffic()
{
    m_handler.resetTraffic();
}

// Unlike the traffic queries, an empty reply is an error here, as there is no delay to report.
QCoro::Task<tl::expected<Delay, QString>> CoreController::getDelay(QString url, QString proxyName)
{
    auto testing = m_handler.asyncTestDelay(url, proxyName);
    const CoreJson reply = co_await std::move(testing);
    const auto json = requiredJson(reply);
    if (!json)
        co_return tl::unexpected(json.error());
    co_return Delay::fromJson(*json);
}

QCoro::Task<tl::expected<QList<TrackerInfo>, QString>> CoreController::getConnections()
{
    auto listing = m_handler.getConnections();
    const CoreJson reply = co_await std::move(listing);
    // Not const, so that the list can be moved out below instead of copied.
    auto json = requiredJson(reply);
    if (!json)
        co_return tl::unexpected(json.error());
    if (!json->is_object())
        co_return tl::unexpected(u"expected a connections map, got "_s + QLatin1StringView(json->type_name()));
    const auto connections = json->find("connections");
    // A missing or null "connections" entry means that none are open and gives an empty list; only
    // a completely empty reply is an error.
    if (connections == json->end() || connections->is_null())
        co_return QList<TrackerInfo>();
    // Thousands of open connections take longer to read than a frame lasts:
    // the connections page asks for them every second.
    Json items = std::move(*connections);
    // The decoder gets the items by move and uses nothing of the controller, so the work shares no
    // state with it.
    auto decoding = CoreTasks::runTask(&decodeConnectionList, std::move(items));
    auto decoded = co_await std::move(decoding);
    co_return decoded;
}

// The core's yes or no is dropped, so a caller cannot tell from this task whether the connection
// was closed.
QCoro::Task<> CoreController::closeConnection(QString id)
{
    return discarded(m_handler.closeConnection(std::move(id)));
}

QCoro::Task<> CoreController::closeConnections()
{
    return discarded(m_handler.closeConnections());
}

QCoro::Task<> CoreController::resetConnections()
{
    return discarded(m_handler.resetConnections());
}

QCoro::Task<tl::expected<QList<ExternalProvider>, QString>> CoreController::getExternalProviders()
{
    auto listing = m_handler.getExternalProviders();
    const CoreJson json = co_await std::move(listing);
    if (!json)
        co_return tl::unexpected(json.error());
    // An empty reply means no providers here, not a failure.
    if (!*json)
        co_return QList<ExternalProvider>();
    co_return decodeList<ExternalProvider>(**json);
}

// Has three outcomes: an error when the request or the decoding failed, an empty optional when the
// core sent nothing for the name, and otherwise the provider.
QCoro::Task<tl::expected<std::optional<ExternalProvider>, QString>> CoreController::getExternalProvider(QString name)
{
    auto asking = m_handler.getExternalProvider(std::move(name));
    const CoreJson json = co_await std::move(asking);
    if (!json)
        co_return tl::unexpected(json.error());
    if (!*json)
        co_return std::nullopt;
    auto provider = ExternalProvider::fromJson(**json);
    if (!provider)
        co_return tl::unexpected(provider.error());
    co_return std::optional(std::move(*provider));
}

QCoro::Task<QString> CoreController::updateExternalProvider(QString name)
{
    return m_handler.updateExternalProvider(std::move(name));
}

QCoro::Task<QString> CoreController::sideLoadExternalProvider(QString name, QString content)
{
    return m_handler.sideLoadExternalProvider(std::move(name), std::move(content));
}

QCoro::Task<QString> CoreController::updateGeoData(UpdateGeoDataParams params)
{
    return m_handler.updateGeoData(std::move(params));
}

QCoro::Task<bool> CoreController::startListener()
{
    return m_handler.startListener();
}

QCoro::Task<bool> CoreController::stopListener()
{
    return m_handler.stopListener();
}

void CoreController::startLog()
{
    m_handler.startLog();
}

// The core sends the number as text: "1048576" gives 1048576, an empty text gives 0, and "12 MB"
// gives an error.
QCoro::Task<tl::expected<qint64, QString>> CoreController::getMemory()
{
    auto getMemoryTask = m_handler.getMemory();
    const QString text = co_await std::move(getMemoryTask);
    if (text.isEmpty())
        co_return 0;
    bool ok = false;
    // `ok` also turns false for a number beyond 64 bits, so an overflow ends as an error and not
    // as a wrong value.
    const qint64 bytes = text.toLongLong(&ok, 10);
    if (!ok)
        co_return tl::unexpected(u"not a decimal integer: "_s + text);
    co_return bytes;
}

QCoro::Task<> CoreController::requestGc()
{
    return discarded(m_handler.forceGc());
}

QCoro::Task<> CoreController::crash()
{
    return discarded(m_handler.crash());
}

QCoro::Task<QString> CoreController::deleteFile(QString path)
{
    return m_handler.deleteFile(std::move(path));
}
