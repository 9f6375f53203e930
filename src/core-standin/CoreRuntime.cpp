/*
 * Applies a configuration and runs what depends on it: providers, the proxy graph, the mixed port
 * listener, delay tests, downloads and the choice of an outbound for a connection. initialise has
 * to come first, since setup, updateGeoData and deleteFile refuse to work without a home
 * directory. applyConfig replaces the shared state and raises m_generation; provider downloads
 * compare that number after a wait to learn that their configuration has been replaced. Methods
 * that return a plain error text use an empty string for success. Log lines and other events leave
 * through the event sink.
 */
#include "CoreRuntime.h"

#include "ConfigLoader.h"
#include "HomePaths.h"
#include "NetworkProbe.h"
#include "Router.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QSaveFile>

#include <unistd.h>

namespace
{
    using StandinJson::at;
    using StandinJson::toQString;

    constexpr qint64 kMaxProviderDownload = 64 * 1024 * 1024;
    constexpr qint64 kMaxGeoDownload = 256 * 1024 * 1024;
    constexpr auto kDownloadTimeout = std::chrono::seconds(30);
    constexpr int kDefaultDelayTimeoutMs = 5000;

    QString configPath(const QString &homeDir)
    {
        return QDir(homeDir).filePath(QStringLiteral("config.yaml"));
    }
}

CoreRuntime::CoreRuntime(MixedPortLimits mixedLimits, QObject *parent)
    : QObject(parent)
    , m_mixed(*this, mixedLimits)
{
    // The core reaches the network itself, never through a proxy.
    m_network.setProxy(QNetworkProxy::NoProxy);
    // Log records take the same way out as other events. sendEvent tests the sink at each call, so
    // it may be set after construction.
    m_log.setSink([this](const Json &record) { sendEvent(QStringLiteral("log"), record); });
    connect(&m_tracker, &ConnectionTracker::opened, this, [this](const QString &id) {
        // The signal carries just the id, so the entry is fetched back from the tracker and sent
        // in the form connectionsJson uses.
        if (const TrackedConnection *connection = m_tracker.find(id))
            sendEvent(QStringLiteral("request"), ConnectionTracker::toJson(*connection));
    });
}

CoreRuntime::~CoreRuntime()
{
    // The mixed port was given a reference to this object, so it is closed here, while the other
    // members still exist.
    m_mixed.close();
}

void CoreRuntime::setEventSink(EventSink sink)
{
    m_eventSink = std::move(sink);
}

void CoreRuntime::sendEvent(const QString &type, const Json &data) const
{
    if (m_eventSink)
        m_eventSink(type, data);
}

void CoreRuntime::log(LogLevel level, const QString &text)
{
    m_log.write(level, text);
}

bool CoreRuntime::initialise(const QString &homeDir, int /*version: the stand-in serves every OS alike*/)
{
    if (homeDir.isEmpty() || !QDir::isAbsolutePath(homeDir))
        return false;
    if (!QDir().mkpath(homeDir))
        return false;
    // canonicalFilePath resolves symbolic links and returns an empty string for a path that does
    // not exist, so the directory has to be created first.
    m_homeDir = QFileInfo(homeDir).canonicalFilePath();
    return true;
}

QString CoreRuntime::userAgent() const
{
    return m_config.globalUa.isEmpty() ? QStringLiteral("TorvaneCore/1.0") : m_config.globalUa;
}

QString CoreRuntime::validate(const QString &path) const
{
    if (path.isEmpty())
        return QStringLiteral("configuration path is empty");
    // Before initialisation provider paths are checked against the file's folder.
    const QString home = m_homeDir.isEmpty() ? QFileInfo(path).absolutePath() : m_homeDir;
    // The parsed configuration is discarded and just its error is used, so validating leaves the
    // running configuration as it is.
    auto loaded = ConfigLoader::loadFile(path, home);
    return loaded ? QString() : loaded.error();
}

tl::expected<Json, QString> CoreRuntime::profileDocument(const QString &path) const
{
    return ConfigLoader::readDocument(path);
}

QString CoreRuntime::setup(const Json &params)
{
    if (!isInitialised())
        return QStringLiteral("core is not initialised");
    const QString path = configPath(m_homeDir);
    QFile file(path);
    if (!file.exists() || file.size() == 0) {
        // An empty configuration leaves the core empty; the client expects
        // this answer when it has no profile to apply.
        (void)applyConfig(CoreConfig());
        m_testUrl = toQString(at(params, "test-url"));
        return QStringLiteral("configuration file %1 is empty").arg(path);
    }
    auto loaded = ConfigLoader::loadFile(path, m_homeDir);
    if (!loaded) {
        log(LogLevel::Error, QStringLiteral("[Config] %1").arg(loaded.error()));
        return loaded.error();
    }
    // The error is held back until the end: the configuration is in force even if its port cannot
    // be opened, so the selections, the test address and the provider downloads still have to
    // follow.
    const QString listenError = applyConfig(std::move(*loaded));
    // Selections refer to groups of the new configuration, so they can be applied only after
    // applyConfig has rebuilt the graph.
    m_graph.applySelections(at(params, "selected-map"));
    m_testUrl = toQString(at(params, "test-url"));
    log(LogLevel::Info,
        QStringLiteral("[Config] loaded %1 proxies, %2 groups, %3 rules")
            .arg(m_config.proxies.size())
            .arg(m_config.groups.size())
            .arg(m_config.rules.size()));
    // Not awaited: setup answers while the downloads go on. They get the current generation so
    // that they stop once another configuration is applied.
    loadMissingProviders(m_generation);
    // Loaded, but the port it names is not served: the client must hear it.
    return listenError;
}

QString CoreRuntime::applyConfig(CoreConfig config)
{
    // Any provider download still waiting will find a different number when it resumes and discard
    // its result.
    ++m_generation;
    m_config = std::move(config);
    for (const QString &problem : m_providers.reset(m_config, m_homeDir))
        log(LogLevel::Warning, QStringLiteral("[Provider] %1").arg(problem));
    // The graph is built from the providers as well, so they must be reset to the new
    // configuration before this.
    m_graph.rebuild(m_config, m_providers);
    m_mode = m_config.mode;
    // From here on lines are filtered by the new level, as is the "loaded" line in setup; the
    // provider warnings above still went by the previous one.
    m_log.setLevel(m_config.logLevel);
    // A port of 0 keeps the current one. A running listener is moved at once: if it listens on
    // 7890 and the configuration says 7891, listen is called again with 7891. If nothing is
    // listening, the number is just stored for the next startListener.
    if (m_config.mixedPort > 0 && m_config.mixedPort != m_mixedPort) {
        m_mixedPort = static_cast<quint16>(m_config.mixedPort);
        if (m_mixed.isListening() && !startListener())
            return QStringLiteral("cannot listen on mixed-port %1").arg(m_mixedPort);
    }
    return QString();
}

QCoro::Task<> CoreRuntime::loadMissingProviders(quint64 generation)
{
    // The coroutine holds its own list of names, so a reset of the providers during a download
    // does not disturb the loop.
    const QStringList names = m_providers.unloadedHttpProviders();
    for (const QString &name : names) {
        auto downloadProviderTask = downloadProvider(name);
        const QString error = co_await std::move(downloadProviderTask);
        if (generation != m_generation)
            co_return; // a newer configuration took over
        if (error.isEmpty()) {
            // Rebuilt after each provider, so its proxies become usable without waiting for the
            // remaining downloads.
            m_graph.rebuild(m_config, m_providers);
            sendEvent(QStringLiteral("loaded"), Json(name.toStdString()));
        } else {
            log(LogLevel::Warning, QStringLiteral("[Provider] %1 pull error: %2").arg(name, error));
        }
    }
}

QCoro::Task<QString> CoreRuntime::downloadProvider(QString name)
{
    const ProviderState *state = m_providers.find(name);
    if (!state)
        co_return QStringLiteral("provider %1 not found").arg(name);
    // The generation, address and agent are taken before the wait. Afterwards the state pointer
    // must not be used, because applyConfig may have reset the providers in the meantime; the name
    // is a parameter by value for the same reason.
    const quint64 generation = m_generation;
    const QUrl url(state->def.url);
    const QString agent = userAgent();
    auto fetchTask = NetworkProbe::fetch(m_network, url, agent, kMaxProviderDownload, kDownloadTimeout);
    auto download = co_await std::move(fetchTask);
    // Tested before the result is looked at, so content fetched for an old configuration cannot
    // reach a provider of the same name in the new one.
    if (generation != m_generation)
        co_return QStringLiteral("configuration changed during the update");
    if (!download)
        co_return download.error();
    // Applied before it is stored, so content that the provider rejects is not kept.
    auto applied = m_providers.apply(name, download->body, QDateTime::currentDateTimeUtc(),
        ProviderQuota::fromHeader(download->subscriptionUserInfo));
    if (!applied)
        co_return applied.error();
    // The new content is already in use, so a failure to store it is just logged, whereas
    // sideLoadProvider returns it as an error.
    if (auto stored = m_providers.store(name, download->body); !stored)
        log(LogLevel::Warning, QStringLiteral("[Provider] %1: %2").arg(name, stored.error()));
    log(LogLevel::Info, QStringLiteral("[Provider] %1 updated").arg(name));
    co_return QString();
}

// Changes the running settings without reloading the configuration. Entries that are absent or of
// another JSON type are skipped. The rest take effect one by one in the order port, mode, level,
// so an error leaves the earlier ones in force: with a valid port and an unknown mode, the port
// changes and the call still returns an error.
QString CoreRuntime::updateParams(const Json &params)
{
    if (!params.is_object())
        return QStringLiteral("update parameters must be a JSON object");
    if (const Json &port = at(params, "mixed-port"); port.is_number_integer()) {
        // Read as 64 bits so that the range check sees the number before it is narrowed; as
        // quint16, 65537 would turn into 1. A value of 0 passes the check but changes nothing.
        const auto value = port.get<std::int64_t>();
        if (value < 0 || value > 65535)
            return QStringLiteral("mixed-port: invalid port %1").arg(value);
        if (value > 0 && value != m_mixedPort) {
            m_mixedPort = static_cast<quint16>(value);
            if (m_mixed.isListening() && !startListener())
                return QStringLiteral("cannot listen on mixed-port %1").arg(value);
        }
    }
    if (const Json &mode = at(params, "mode"); mode.is_string()) {
        const auto word = modeFromWord(toQString(mode));
        if (!word)
            return QStringLiteral("mode: unsupported mode %1").arg(toQString(mode).toLower());
        if (*word != m_mode)
            log(LogLevel::Info, QStringLiteral("[Config] mode %1 -> %2").arg(m_mode, *word));
        m_mode = *word;
    }
    if (const Json &level = at(params, "log-level"); level.is_string()) {
        const auto parsed = logLevelFromWord(toQString(level));
        if (!parsed)
            return QStringLiteral("log-level: unsupported level %1").arg(toQString(level));
        m_log.setLevel(*parsed);
    }
    return QString();
}

QString CoreRuntime::changeProxy(const QString &group, const QString &proxy)
{
    auto selected = m_graph.select(group, proxy);
    if (!selected)
        return selected.error();
    log(LogLevel::Info, QStringLiteral("[Proxy] %1 selected %2").arg(group, proxy));
    return QString();
}

QCoro::Task<Json> CoreRuntime::testDelay(QString name, QString url, int timeoutMs)
{
    // A timeout outside 1 to 60000 ms is replaced by the default, not clamped: both 0 and 70000
    // become 5000.
    if (timeoutMs <= 0 || timeoutMs > 60'000)
        timeoutMs = kDefaultDelayTimeoutMs;
    // Stays -1 when no connect is attempted, because the name leads to no concrete proxy or the
    // host or port is missing.
    int value = -1;
    if (const auto proxy = m_graph.concreteProxy(name)) {
        QString host = proxy->server;
        // For a real proxy just the TCP connect to its own server is timed; the test address is
        // not requested and merely appears in the answer.
        quint16 port = static_cast<quint16>(proxy->port);
        if (proxy->type == QStringLiteral("direct")) {
            // Straight to the test address.
            const QUrl test(url);
            host = test.host();
            // An explicit port in the address wins. Without one, https gives 443 and any other
            // scheme 80.
            port = static_cast<quint16>(test.port(test.scheme() == QStringLiteral("https") ? 443 : 80));
        }
        if (!host.isEmpty() && port > 0) {
            const std::chrono::milliseconds timeout(timeoutMs);
            auto tcpConnectDelayTask = NetworkProbe::tcpConnectDelay(host, port, timeout);
            value = co_await std::move(tcpConnectDelayTask);
        }
    }
    // Asked after the wait, since a rebuild may have dropped the name meanwhile. Failed tests are
    // recorded too.
    if (m_graph.contains(name))
        m_graph.recordDelay(name, value);
    log(value > 0 ? LogLevel::Debug : LogLevel::Warning,
        value > 0 ? QStringLiteral("[Delay] %1 %2ms").arg(name).arg(value)
                  : QStringLiteral("[Delay] %1 failed: timeout or unreachable").arg(name));
    const Json delay { { "name", name.toStdString() }, { "url", url.toStdString() }, { "value", value } };
    sendEvent(QStringLiteral("delay"), delay);
    co_return delay;
}

std::optional<Json> CoreRuntime::provider(const QString &name) const
{
    const ProviderState *state = m_providers.find(name);
    if (!state)
        return std::nullopt;
    return ProviderStore::toJson(*state);
}

QCoro::Task<QString> CoreRuntime::updateProvider(QString name)
{
    const ProviderState *state = m_providers.find(name);
    if (!state)
        co_return QStringLiteral("provider %1 not found").arg(name);
    // Inline providers have no source to read again, so they match neither branch below, leave
    // this empty and count as updated.
    QString error;
    if (state->def.vehicle == ProviderVehicle::Http) {
        auto downloadProviderTask = downloadProvider(name);
        error = co_await std::move(downloadProviderTask);
    } else if (state->def.vehicle == ProviderVehicle::File) {
        auto reloaded = m_providers.reload(name);
        if (!reloaded)
            error = reloaded.error();
    }
    if (error.isEmpty())
        m_graph.rebuild(m_config, m_providers);
    co_return error;
}

QString CoreRuntime::sideLoadProvider(const QString &name, const QByteArray &content)
{
    const ProviderState *state = m_providers.find(name);
    if (!state)
        return QStringLiteral("provider %1 not found").arg(name);
    if (state->def.vehicle == ProviderVehicle::Inline)
        return QStringLiteral("provider %1 is inline and cannot be loaded from a file").arg(name);
    // Applied first, so content that the provider rejects returns here before it is stored.
    auto applied = m_providers.apply(name, content, QDateTime::currentDateTimeUtc());
    if (!applied)
        return applied.error();
    if (auto stored = m_providers.store(name, content); !stored)
        return stored.error();
    m_graph.rebuild(m_config, m_providers);
    log(LogLevel::Info, QStringLiteral("[Provider] %1 loaded from a file").arg(name));
    return QString();
}

QCoro::Task<QString> CoreRuntime::updateGeoData(QString geoType, QString geoName)
{
    if (!isInitialised())
        co_return QStringLiteral("core is not initialised");
    // The name is a file name inside home, never a path.
    if (geoName.isEmpty() || geoName.contains(QLatin1Char('/')) || geoName == QStringLiteral(".")
        || geoName == QStringLiteral("..")) {
        co_return QStringLiteral("invalid geo file name: %1").arg(geoName);
    }
    const QString key = geoType.toLower();
    // The type is looked up in lower case, so "GeoIP" finds the address under "geoip".
    const QString address = toQString(at(m_config.geoxUrl, key.toStdString().c_str()));
    if (address.isEmpty())
        co_return QStringLiteral("no download address for %1").arg(geoType);
    auto target = HomePaths::confine(geoName, m_homeDir);
    if (!target)
        co_return target.error();
    const QUrl url(address);
    const QString agent = userAgent();
    auto fetchTask = NetworkProbe::fetch(m_network, url, agent, kMaxGeoDownload, kDownloadTimeout);
    auto download = co_await std::move(fetchTask);
    if (!download)
        co_return QStringLiteral("can't download %1: %2").arg(geoType, download.error());
    // Stops an empty answer from replacing a file that is already there.
    if (download->body.isEmpty())
        co_return QStringLiteral("can't download %1: empty file").arg(geoType);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failure leaves the
    // old file whole. commit also returns false after a failed write, which is why the result of
    // write is not tested.
    QSaveFile file(*target);
    if (!file.open(QIODevice::WriteOnly))
        co_return file.errorString();
    file.write(download->body);
    if (!file.commit())
        co_return file.errorString();
    log(LogLevel::Info, QStringLiteral("[GEO] %1 updated").arg(geoName));
    co_return QString();
}

bool CoreRuntime::startListener()
{
    // Read before listen, which changes the state that the clock below depends on.
    const bool wasListening = m_mixed.isListening();
    auto listening = m_mixed.listen(m_mixedPort);
    if (!listening) {
        log(LogLevel::Error, QStringLiteral("[Listener] %1").arg(listening.error()));
        return false;
    }
    // Moving a running listener to another port keeps the clock going, so runTimeMs counts from
    // the first start until stopListener.
    if (!wasListening || !m_listeningSince.isValid())
        m_listeningSince.start();
    log(LogLevel::Info, QStringLiteral("[Listener] mixed proxy listening at 127.0.0.1:%1").arg(m_mixed.port()));
    return true;
}

bool CoreRuntime::stopListener()
{
    m_mixed.close();
    m_listeningSince.invalidate();
    return true;
}

qint64 CoreRuntime::memoryBytes() const
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    // statm holds page counts separated by spaces, the second being the resident set. A second
    // field of 3000 with pages of 4096 bytes gives 12288000 bytes. If the field is missing,
    // value(1) is empty and the result is 0.
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

qint64 CoreRuntime::runTimeMs() const
{
    return m_listeningSince.isValid() ? m_listeningSince.elapsed() : 0;
}

QString CoreRuntime::deleteFile(const QString &path) const
{
    if (!isInitialised())
        return QStringLiteral("core is not initialised");
    auto target = HomePaths::confineEntry(path, m_homeDir);
    if (!target)
        return target.error();
    const QFileInfo info(*target);
    // A path that is already gone counts as deleted. exists() follows links and is false for a
    // broken one, so isSymLink is asked as well to let such a link be removed.
    if (!info.exists() && !info.isSymLink())
        return QString();
    bool removed = false;
    // A link to a directory takes the other branch, which removes the link itself;
    // removeRecursively would delete the contents of the directory it points to.
    if (info.isDir() && !info.isSymLink())
        removed = QDir(*target).removeRecursively();
    else
        removed = QFile::remove(*target);
    return removed ? QString() : QStringLiteral("cannot delete %1").arg(path);
}

void CoreRuntime::shutdown()
{
    // The port is closed before the connections, so no new ones are accepted while the list is
    // emptied.
    stopListener();
    m_tracker.closeAll();
    // Makes provider downloads that are still waiting discard their results.
    ++m_generation;
}

OutboundChoice CoreRuntime::choose(const ConnectionRequest &request)
{
    OutboundChoice choice;
    // The modes "direct" and "global" fix the target without looking at the rules; in any other
    // case the rules decide.
    if (m_mode == QStringLiteral("direct")) {
        choice.route.target = QStringLiteral("DIRECT");
    } else if (m_mode == QStringLiteral("global")) {
        choice.route.target = QStringLiteral("GLOBAL");
    } else {
        // Built anew for each request, so it works on the configuration and providers in force at
        // that moment.
        choice.route = Router(m_config, m_providers).route(request);
    }
    choice.chains = m_graph.chainOf(choice.route.target);
    // A target without a chain in the graph stands for itself, which also guarantees that first()
    // below has an element.
    if (choice.chains.isEmpty())
        choice.chains = QStringList { choice.route.target };
    const QString &exit = choice.chains.first();
    // Judged by the exit rather than the target, so a group whose chain begins with REJECT is
    // refused although the group has another name.
    choice.reject = exit == QStringLiteral("REJECT") || exit == QStringLiteral("REJECT-DROP");
    return choice;
}

// Tells whether a request is to be answered here instead of being sent out: either it matches the
// test address from setup, or it is a connectivity check of a host other than this machine.
bool CoreRuntime::answersLocally(const QUrl &url) const
{
    if (!m_testUrl.isEmpty()) {
        const QUrl test(m_testUrl);
        // The default of 80 just has to be the same on both sides, as the schemes are already
        // equal. The query is not compared, so addresses that differ in it alone still match.
        if (test.scheme() == url.scheme() && test.host().compare(url.host(), Qt::CaseInsensitive) == 0
            && test.port(80) == url.port(80) && test.path() == url.path()) {
            return true;
        }
    }
    // Connectivity checks of public hosts: this machine has no way out.
    if (url.path() != QStringLiteral("/generate_204"))
        return false;
    const QHostAddress literal(url.host());
    return url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0
        && (literal.isNull() || !literal.isLoopback());
}
