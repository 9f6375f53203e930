/*
 * Measures what the current network route looks like from outside: the exit IP, split routing,
 * latency and which services answer in this region. Most questions go through fetch, which sends
 * one HTTPS request by the local proxy or directly and gives an outcome that may hold no status;
 * probe is its plain form, and the checks turn status, headers and text into results. Latency
 * alone may bypass it, talking to the proxy port over a raw socket. Each wait ends on a signal, on
 * a clock limit or when m_scope is destroyed, which is how cancel stops everything at once. A
 * cancelled run yields empty or failed results and no separate error.
 */
#include "melvora/MelvoraDetection.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>

#include "async/Completer.h"
#include "common/Clock.h"
#include "l10n/AppLocalizations.h"
#include "network/ProxyChoice.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // Sent by fetch with each request whose options do not name a User-Agent of their own; the
    // warm round trip writes a shorter one itself.
    const QByteArray userAgent = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like "
                                 "Gecko) Chrome/126.0.0.0 Safari/537.36";
    // Long enough for ping's timed requests to find the connection that its warming request left
    // open.
    constexpr int idleConnectionSeconds = 15;

    // A missing key and a null both give an empty text, so callers test only for emptiness. A
    // value of another type gives its JSON form: the number 13335 becomes "13335".
    QString jsonText(const Json &object, const char *key)
    {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null())
            return QString();
        if (found->is_string())
            return QString::fromStdString(found->get<std::string>());
        return QString::fromStdString(found->dump());
    }

    // Empty when nothing matches, and also when the group matched nothing; callers cannot tell the
    // two apart. The pattern must have at least one group.
    QString firstCapture(const QRegularExpression &pattern, const QString &text)
    {
        const QRegularExpressionMatch match = pattern.match(text);
        return match.hasMatch() ? match.captured(1) : QString();
    }
}

// Finds the value by pattern and not by parsing, so it also works on HTML with JSON inside and on
// a page that is only partly received. With the key region, the text "region" : "US" gives US,
// while a lower-case us gives an empty text. The key is escaped, so its characters are matched
// literally.
QString DetectionText::twoLetterValue(const QString &text, const QString &key)
{
    const QRegularExpression pattern(u"\""_s + QRegularExpression::escape(key) + uR"re("\s*:\s*"([A-Z]{2})")re"_s);
    return firstCapture(pattern, text);
}

// A trace answer is plain text with one key=value per line: the line loc=DE gives DE. Without such
// a line the result is empty.
QString DetectionText::traceLocation(const QString &text)
{
    static const QRegularExpression location(u"loc=([A-Z]{2})"_s);
    return firstCapture(location, text);
}

// Both values come from macros set at build time. Without its macro a field keeps its default, and
// the checks that use it test for an empty text and then do without it.
DetectionSettings DetectionSettings::fromBuild()
{
    DetectionSettings settings;
#ifdef MELVORA_STREAMING_SPEEDTEST_TOKEN
    settings.streamingSpeedTestToken = QStringLiteral(MELVORA_STREAMING_SPEEDTEST_TOKEN);
#endif
#ifdef MELVORA_VIDEO_PLATFORM_SESSION
    settings.videoPlatformSession = QStringLiteral(MELVORA_VIDEO_PLATFORM_SESSION);
#endif
    return settings;
}

// Shared by the two workers of one pingBounded call. An index stands for the same target in both
// lists, and next is the first index no worker has taken yet, so it runs past the end once the
// targets are used up.
struct DetectionService::PingRun
{
    QList<std::pair<QString, QUrl>> targets;
    QList<LatencyResult> results;
    int next = 0;
};

DetectionService::DetectionService(int port, DetectionSettings settings, Clock &clock)
    : m_port(port)
    , m_settings(std::move(settings))
    , m_clock(clock)
    , m_manager(std::make_unique<QNetworkAccessManager>())
    , m_scope(std::make_unique<QObject>())
{
    const QString choice = m_port > 0 ? u"PROXY 127.0.0.1:"_s + QString::number(m_port) : QString(ProxyChoice::direct);
    // The manager takes ownership of the factory, so it is not deleted here. The lambda holds its
    // own copy of the choice and needs nothing from the service.
    m_manager->setProxyFactory(new ProxyChoiceFactory([choice](const QUrl &) { return choice; }));
}

DetectionService::~DetectionService() = default;

// Destroying the scope emits its destroyed signal, to which each pending wait is connected.
// Nothing below makes a new scope, so a cancelled service stays cancelled.
void DetectionService::cancel()
{
    // Waiters resume from the event loop, after this returns.
    m_scope.reset();
}

QUrl DetectionService::https(const QString &host, const QString &pathAndQuery) const
{
    return QUrl(u"https://"_s + host + pathAndQuery);
}

// --- The HTTP client ------------------------------------------------------------

QCoro::Task<DetectionService::FetchOutcome> DetectionService::fetch(QUrl url, FetchOptions options)
{
    // Has to come before the wait below: once the scope is gone, its destruction can no longer end
    // that wait.
    if (isCancelled())
        co_return FetchOutcome {};
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent);
    // Set after the default User-Agent, so a header of the same name in the options replaces it.
    for (const auto &[name, value] : std::as_const(options.headers))
        request.setRawHeader(name, value);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
        options.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy : QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, idleConnectionSeconds);
    if (!m_settings.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Added to the default authorities, which stay in force.
        tls.addCaCertificates(m_settings.extraCaCertificates);
        request.setSslConfiguration(tls);
    }

    // What the handlers and the waiting coroutine share. It is held by shared pointer because a
    // handler may still run while the coroutine is suspended or already past its wait.
    struct Watch
    {
        std::unique_ptr<ClockTimer> timer;
        bool timedOut = false;
        bool decided = false;
        bool answered = false;
        QByteArray streamed;
    };
    auto watch = std::make_shared<Watch>();
    // The reply is deleted by deleteLater at the end of this method; the guarded pointer turns
    // null if it goes earlier, for example together with its manager.
    QPointer<QNetworkReply> reply = m_manager->get(request);
    Completer<> finished;
    // Queued, so that abort, which itself emits finished, does not run inside the reply's own
    // readyRead handler. By the time it runs the reply may be finished or gone, hence the second
    // check.
    const auto stop = [reply] {
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                if (reply && !reply->isFinished())
                    reply->abort();
            },
            Qt::QueuedConnection);
    };
    const std::chrono::milliseconds receive = options.receiveTimeout.value_or(m_settings.stepTimeout);
    // Starts the limit anew by replacing the timer held in watch. With a step limit of 10 s, an
    // answer that sends something every 9 s is never cut off.
    const auto arm = [this, watch, stop](std::chrono::milliseconds limit) {
        if (isCancelled())
            return;
        watch->timer = m_clock.singleShot(limit, [watch, stop] {
            watch->timedOut = true;
            stop();
        });
    };
    arm(m_settings.stepTimeout);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [watch, arm, receive] {
        watch->answered = true;
        arm(receive);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, watch, arm, receive, stop, options] {
        arm(receive);
        // Without onPiece the body stays in the reply and is read in one go at the end. Once
        // decided, later pieces are ignored while the queued abort is still on its way.
        if (!options.onPiece || watch->decided)
            return;
        const QByteArray piece = reply->readAll();
        watch->streamed += piece;
        if (options.onPiece(piece)) {
            watch->decided = true;
            stop();
        }
    });
    // The one normal way out: a complete answer, a network error and an abort from stop all arrive
    // here.
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished]() mutable { finished.complete(); });
    // A cancelled run counts as timed out; deleting the reply below ends it.
    QObject::connect(m_scope.get(), &QObject::destroyed, reply, [watch, finished]() mutable {
        watch->timedOut = true;
        finished.complete();
    });
    co_await finished;
    watch->timer.reset();

    FetchOutcome outcome;
    outcome.decided = watch->decided;
    if (reply) {
        // Cuts off the handlers above before the reply is read and handed to deleteLater.
        reply->disconnect();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Qt reports an HTTP status such as 404 as an error too, so an error counts as failure
        // only without a status. A timeout always counts, even when the headers had come, and
        // leaves the probe without a status.
        const bool failed = watch->timedOut || (reply->error() != QNetworkReply::NoError && !status.isValid());
        if (!failed && status.isValid()) {
            outcome.probe.status = status.toInt();
            for (const auto &[name, value] : reply->rawHeaderPairs())
                outcome.probe.headers.append({ name, value });
            // The pieces were already taken out of the reply for onPiece, so the body then has to
            // come from the collected copy.
            outcome.probe.body = options.onPiece ? watch->streamed : reply->readAll();
        }
        reply->deleteLater();
    }
    co_return outcome;
}

QCoro::Task<DetectionProbe> DetectionService::probe(QUrl url)
{
    auto fetching = fetch(std::move(url), {});
    const FetchOutcome outcome = co_await std::move(fetching);
    co_return outcome.probe;
}

// --- Exit IP ----------------------------------------------------------------------

QCoro::Task<std::optional<ExitIpInfo>> DetectionService::exitIpFrom(int provider)
{
    const DetectionHosts &hosts = m_settings.hosts;
    const QUrl url = provider == 0 ? https(hosts.ipInfoA, u"/geoip"_s)
        : provider == 1            ? https(hosts.ipInfoB, u"/json/"_s)
                                   : https(hosts.ipInfoC, u"/"_s);
    auto probing = probe(url);
    const DetectionProbe answer = co_await std::move(probing);
    if (answer.status != 200)
        co_return std::nullopt;
    // The last argument turns exceptions off: malformed text gives a discarded value, which the
    // next line tests.
    const Json body = Json::parse(answer.body.constBegin(), answer.body.constEnd(), nullptr, false);
    if (body.is_discarded() || !body.is_object())
        co_return std::nullopt;
    ExitIpInfo info;
    info.ip = jsonText(body, "ip");
    info.countryCode = jsonText(body, "country_code");
    info.city = jsonText(body, "city");
    switch (provider) {
    case 0:
        info.country = jsonText(body, "country");
        info.isp = jsonText(body, "isp");
        if (info.isp.isEmpty())
            info.isp = jsonText(body, "organization");
        break;
    case 1:
        info.country = jsonText(body, "country_name");
        info.isp = jsonText(body, "org");
        break;
    default: {
        info.country = jsonText(body, "country");
        const auto connection = body.find("connection");
        if (connection != body.end() && !connection->is_null()) {
            // The third service nests the provider's name. A connection that is missing or null
            // only leaves isp empty, but one of another type discards the whole answer.
            if (!connection->is_object())
                co_return std::nullopt;
            info.isp = jsonText(*connection, "isp");
        }
        break;
    }
    }
    co_return info;
}

// Asks the services one after another in random order and stops at the first that names an IP, so
// a single failing service costs time but not the result. The settings may supply their own
// shuffle, which makes the order predictable.
QCoro::Task<std::optional<ExitIpInfo>> DetectionService::exitIp()
{
    QList<int> order { 0, 1, 2 };
    if (m_settings.shuffle)
        m_settings.shuffle(order);
    else
        std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    for (const int provider : std::as_const(order)) {
        auto asking = exitIpFrom(provider);
        const std::optional<ExitIpInfo> info = co_await std::move(asking);
        if (info && !info->ip.isEmpty())
            co_return info;
    }
    co_return std::nullopt;
}

// --- Split routing --------------------------------------------------------------------

QCoro::Task<std::optional<QString>> DetectionService::tracedLocation(QUrl url)
{
    auto probing = probe(std::move(url));
    const DetectionProbe answer = co_await std::move(probing);
    if (answer.status != 200)
        co_return std::nullopt;
    co_return DetectionText::traceLocation(QString::fromUtf8(answer.body));
}

// The route passes when the site sees a country other than CN: US passes, while CN, an empty code
// and no answer do not. The flag false marks the row as not domestic.
QCoro::Task<SplitRouteResult> DetectionService::splitInternational(QString name, QUrl url)
{
    auto tracing = tracedLocation(std::move(url));
    const std::optional<QString> code = co_await std::move(tracing);
    if (!code)
        co_return SplitRouteResult { name, false, QString(), false };
    co_return SplitRouteResult { name, false, *code, !code->isEmpty() && *code != u"CN"_s };
}

// The mirror image of splitInternational: this route passes when the site sees the visitor in
// China. The country comes as a name, so it is mapped to a code: 中国 gives CN, any other name gives
// XX, and a missing or empty one gives an empty code.
QCoro::Task<SplitRouteResult> DetectionService::splitDomestic()
{
    const QString name = AppLocalizations::current().mvBilibili();
    auto probing = probe(https(m_settings.hosts.videoPlatformApi, u"/x/web-interface/zone"_s));
    const DetectionProbe answer = co_await std::move(probing);
    if (answer.status != 200)
        co_return SplitRouteResult { name, true, QString(), false };
    static const QRegularExpression country(uR"re("country"\s*:\s*"([^"]*)")re"_s);
    const QString text = firstCapture(country, QString::fromUtf8(answer.body));
    const bool ok = text.contains(u"中国"_s) || text.contains(u"China"_s);
    co_return SplitRouteResult { name, true, ok ? u"CN"_s : (text.isEmpty() ? QString() : u"XX"_s), ok };
}

// A QCoro task runs as soon as it is called, so all four requests are under way before the first
// wait and the total time is about that of the slowest. Awaiting them in a fixed order keeps the
// rows in that order, whichever answers first.
QCoro::Task<QList<SplitRouteResult>> DetectionService::splitTest()
{
    const DetectionHosts &hosts = m_settings.hosts;
    const QString trace = u"/cdn-cgi/trace"_s;
    auto general = splitInternational(AppLocalizations::current().mvSplitGeneralSites(), https(hosts.cdnSite, trace));
    auto chat = splitInternational(u"ChatGPT"_s, https(hosts.aiChatSite, trace));
    auto assistant = splitInternational(u"Claude"_s, https(hosts.aiAssistantSite, trace));
    auto domestic = splitDomestic();
    const SplitRouteResult generalRow = co_await std::move(general);
    const SplitRouteResult chatRow = co_await std::move(chat);
    const SplitRouteResult assistantRow = co_await std::move(assistant);
    const SplitRouteResult domesticRow = co_await std::move(domestic);
    co_return QList<SplitRouteResult> { generalRow, chatRow, assistantRow, domesticRow };
}

// --- Latency ----------------------------------------------------------------------------

QList<std::pair<QString, QUrl>> DetectionService::domesticTargets() const
{
    const AppLocalizations texts = AppLocalizations::current();
    const DetectionHosts &hosts = m_settings.hosts;
    return {
        { texts.mvBaidu(), https(hosts.searchDomestic, u"/favicon.ico"_s) },
        { texts.mvTaobao(), https(hosts.shopping, u"/favicon.ico"_s) },
        { texts.mvBilibili(), https(hosts.videoPlatformSite, u"/favicon.ico"_s) },
        { texts.mvWeChat(), https(hosts.messengerStatic, u"/a/wx_fed/assets/res/NTI4MWU5.ico"_s) },
        { texts.mvDouyin(), https(hosts.shortVideoDomestic, u"/favicon.ico"_s) },
    };
}

QList<std::pair<QString, QUrl>> DetectionService::internationalTargets() const
{
    const DetectionHosts &hosts = m_settings.hosts;
    return {
        { u"Cloudflare"_s, https(hosts.cdnSite, u"/cdn-cgi/trace"_s) },
        { u"Google"_s, https(hosts.searchEngine, u"/generate_204"_s) },
        { u"YouTube"_s, https(hosts.videoImages, u"/generate_204"_s) },
        { u"jsDelivr"_s, https(hosts.packageCdn, u"/npm/latency-test@1.0.0/generate_200"_s) },
    };
}

// Times the whole request, from before it is sent until fetch returns, body included. Any HTTP
// status counts as an answer, a 404 too; only a request without a status gives nothing.
QCoro::Task<std::optional<int>> DetectionService::timedGet(QUrl url)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    auto fetching = fetch(std::move(url), { .receiveTimeout = m_settings.plainLatencyTimeout });
    const FetchOutcome outcome = co_await std::move(fetching);
    if (!outcome.probe.status)
        co_return std::nullopt;
    co_return static_cast<int>(stopwatch.elapsed());
}

// Behind a proxy it prefers the warm round trip, which leaves connection setup out of the figure.
// If that gives nothing, or there is no proxy, it falls back to plain requests: up to three to
// open a connection, then two that count. Both ways report the lowest figure, as delays only add
// to it.
QCoro::Task<std::optional<int>> DetectionService::ping(QUrl url)
{
    if (m_port > 0 && url.scheme() == u"https"_s) {
        auto warming = warmRtt(url);
        const std::optional<int> warm = co_await std::move(warming);
        if (warm)
            co_return warm;
    }
    // These figures are thrown away because the first one includes name lookup and handshakes.
    // With 300 ms here and then 90 and 80 below, the result is 80. The loop ends at the first
    // answer.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto warming = timedGet(url);
        const std::optional<int> figure = co_await std::move(warming);
        if (figure)
            break;
    }
    auto first = timedGet(url);
    const std::optional<int> a = co_await std::move(first);
    auto second = timedGet(url);
    const std::optional<int> b = co_await std::move(second);
    if (a && b)
        co_return std::min(*a, *b);
    // At most one of the two has a value here, so this gives that one, or nothing when both
    // failed.
    co_return a ? a : b;
}

// Takes the next free target until none is left. The workers share one thread and switch only at a
// co_await, so no lock is needed so long as no wait comes between reading next and raising it.
// Results go in by index, so they keep the targets' order whichever ping ends first.
QCoro::Task<> DetectionService::pingWorker(std::shared_ptr<PingRun> run)
{
    while (true) {
        // Taking an index and counting on happen before any wait.
        const int index = run->next++;
        if (index >= run->targets.size())
            co_return;
        auto pinging = ping(run->targets.at(index).second);
        const std::optional<int> figure = co_await std::move(pinging);
        run->results[index] = LatencyResult { run->targets.at(index).first, figure };
    }
}

// Runs at most two pings at a time, so that the targets disturb each other's timing less. The rows
// are filled in beforehand without a figure, because the workers write by index into a list that
// must already have its full length.
QCoro::Task<QList<LatencyResult>> DetectionService::pingBounded(QList<std::pair<QString, QUrl>> targets)
{
    auto run = std::make_shared<PingRun>();
    run->targets = std::move(targets);
    for (const auto &[name, url] : std::as_const(run->targets))
        run->results.append(LatencyResult { name, std::nullopt });
    auto first = pingWorker(run);
    auto second = pingWorker(run);
    co_await std::move(first);
    co_await std::move(second);
    co_return run->results;
}

// --- Warm round trip ------------------------------------------------------------------------

QCoro::Task<bool> DetectionService::waitForConnected(QSslSocket *socket)
{
    if (isCancelled())
        co_return false;
    Completer<bool> outcome;
    const QMetaObject::Connection up = QObject::connect(
        socket, &QAbstractSocket::connected, socket, [outcome]() mutable { outcome.complete(true); });
    const QMetaObject::Connection failed = QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
        [outcome](QAbstractSocket::SocketError) mutable { outcome.complete(false); });
    auto timer = m_clock.singleShot(m_settings.stepTimeout, [outcome]() mutable { outcome.complete(false); });
    const QMetaObject::Connection cancelled = QObject::connect(
        m_scope.get(), &QObject::destroyed, socket, [outcome]() mutable { outcome.complete(false); });
    // Started only after the handlers are in place, so that no signal can be missed.
    socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
    const bool connected = co_await outcome;
    // The socket goes on to the next step, whose signals must not reach this step's finished
    // outcome.
    QObject::disconnect(up);
    QObject::disconnect(failed);
    QObject::disconnect(cancelled);
    co_return connected;
}

// Reads until the buffer holds the blank line that ends an HTTP header. The buffer may start with
// bytes left from an earlier answer, and may end with bytes beyond the header; removing the header
// is up to the caller. A cancelled run is reported as timedOut.
QCoro::Task<DetectionService::ReadEnd> DetectionService::readHeaderEnd(QSslSocket *socket, QByteArray *buffer)
{
    while (!buffer->contains("\r\n\r\n")) {
        // Comes before the state check, so that an answer that arrived just before the peer closed
        // is still read.
        if (socket->bytesAvailable() > 0) {
            buffer->append(socket->readAll());
            continue;
        }
        if (socket->state() != QAbstractSocket::ConnectedState)
            co_return ReadEnd::closed;
        if (isCancelled())
            co_return ReadEnd::timedOut;
        Completer<ReadEnd> outcome;
        const QMetaObject::Connection more = QObject::connect(
            socket, &QIODevice::readyRead, socket, [outcome]() mutable { outcome.complete(ReadEnd::found); });
        const QMetaObject::Connection gone = QObject::connect(
            socket, &QAbstractSocket::disconnected, socket, [outcome]() mutable { outcome.complete(ReadEnd::closed); });
        const QMetaObject::Connection failed = QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
            [outcome](QAbstractSocket::SocketError) mutable { outcome.complete(ReadEnd::closed); });
        // A new limit for each wait, so it bounds the silence between pieces and not the whole
        // header.
        auto timer
            = m_clock.singleShot(m_settings.stepTimeout, [outcome]() mutable { outcome.complete(ReadEnd::timedOut); });
        const QMetaObject::Connection cancelled = QObject::connect(
            m_scope.get(), &QObject::destroyed, socket, [outcome]() mutable { outcome.complete(ReadEnd::timedOut); });
        const ReadEnd end = co_await outcome;
        QObject::disconnect(cancelled);
        QObject::disconnect(more);
        QObject::disconnect(gone);
        QObject::disconnect(failed);
        if (end == ReadEnd::timedOut)
            co_return end;
        buffer->append(socket->readAll());
        // The last bytes may have completed the header just as the connection closed; the loop
        // condition then ends the loop and the result is found.
        if (end == ReadEnd::closed && !buffer->contains("\r\n\r\n"))
            co_return end;
    }
    co_return ReadEnd::found;
}

// Asks the proxy for a raw connection to the target, for example with CONNECT example.com:443.
// Only a status of 200 opens it; a refusal, a closed connection and a timeout all give false. The
// socket must already be connected to the proxy.
QCoro::Task<bool> DetectionService::connectTunnel(QSslSocket *socket, QString host, int port)
{
    const QByteArray authority = host.toUtf8() + ':' + QByteArray::number(port);
    socket->write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    QByteArray answer;
    auto reading = readHeaderEnd(socket, &answer);
    const ReadEnd end = co_await std::move(reading);
    if (end != ReadEnd::found)
        co_return false;
    static const QRegularExpression established(u"^HTTP/1\\.[01] 200"_s);
    co_return established.match(QString::fromLatin1(answer)).hasMatch();
}

// Runs the TLS handshake with the target through the open tunnel. No handler ignores certificate
// errors, so a certificate that fails verification ends in false like any other failure.
QCoro::Task<bool> DetectionService::waitForEncrypted(QSslSocket *socket)
{
    if (isCancelled())
        co_return false;
    Completer<bool> outcome;
    const QMetaObject::Connection done
        = QObject::connect(socket, &QSslSocket::encrypted, socket, [outcome]() mutable { outcome.complete(true); });
    const QMetaObject::Connection failed = QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
        [outcome](QAbstractSocket::SocketError) mutable { outcome.complete(false); });
    const QMetaObject::Connection gone = QObject::connect(
        socket, &QAbstractSocket::disconnected, socket, [outcome]() mutable { outcome.complete(false); });
    auto timer = m_clock.singleShot(m_settings.stepTimeout, [outcome]() mutable { outcome.complete(false); });
    const QMetaObject::Connection cancelled = QObject::connect(
        m_scope.get(), &QObject::destroyed, socket, [outcome]() mutable { outcome.complete(false); });
    socket->startClientEncryption();
    const bool encrypted = co_await outcome;
    QObject::disconnect(cancelled);
    QObject::disconnect(done);
    QObject::disconnect(failed);
    QObject::disconnect(gone);
    co_return encrypted;
}

// Measures one request and answer on a connection that is already set up: connect to the proxy,
// open the tunnel, do the handshake, then time three HEAD requests on it. These steps only work in
// this order, each on the same socket. Nothing is returned when a step fails, and ping then falls
// back to plain requests.
QCoro::Task<std::optional<int>> DetectionService::warmRtt(QUrl url)
{
    const QString host = url.host();
    const int targetPort = url.port(443);
    QString target = url.path(QUrl::FullyEncoded);
    if (target.isEmpty())
        target = u"/"_s;
    if (url.hasQuery())
        target += u'?' + url.query(QUrl::FullyEncoded);

    auto socket = std::make_unique<QSslSocket>();
    // The socket talks to the local proxy itself, so an application-wide proxy must not be put in
    // between.
    socket->setProxy(QNetworkProxy::NoProxy);
    auto connecting = waitForConnected(socket.get());
    const bool connected = co_await std::move(connecting);
    if (!connected)
        co_return std::nullopt;
    auto tunnelling = connectTunnel(socket.get(), host, targetPort);
    const bool tunnel = co_await std::move(tunnelling);
    if (!tunnel) {
        socket->abort();
        co_return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!m_settings.extraCaCertificates.isEmpty())
        tls.addCaCertificates(m_settings.extraCaCertificates);
    socket->setSslConfiguration(tls);
    // The socket was connected to this machine, so without the name the certificate would be
    // checked against the wrong host.
    socket->setPeerVerifyName(host);
    auto encrypting = waitForEncrypted(socket.get());
    const bool encrypted = co_await std::move(encrypting);
    if (!encrypted) {
        socket->abort();
        co_return std::nullopt;
    }

    // HEAD brings no body, so the end of the header is the end of the answer and the next round
    // can use the same connection.
    const QByteArray request = "HEAD " + target.toUtf8() + " HTTP/1.1\r\nHost: " + host.toUtf8()
        + "\r\nUser-Agent: Mozilla/5.0\r\nAccept: */*\r\nConnection: keep-alive\r\n\r\n";
    QByteArray buffer;
    std::optional<int> best;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer stopwatch;
        stopwatch.start();
        socket->write(request);
        // Pushes the request out now; otherwise it could wait for the event loop and that delay
        // would be counted.
        socket->flush();
        auto reading = readHeaderEnd(socket.get(), &buffer);
        const ReadEnd end = co_await std::move(reading);
        if (end == ReadEnd::timedOut) {
            // A timeout discards earlier figures too, whereas a connection closed by the peer
            // keeps them: closed in the third round, the second round's figure still stands.
            best.reset();
            break;
        }
        if (end == ReadEnd::closed)
            break;
        // Takes off this answer's header with its four closing characters. If it stayed, the next
        // round would find it at once and measure almost nothing.
        buffer.remove(0, buffer.indexOf("\r\n\r\n") + 4);
        const int ms = static_cast<int>(stopwatch.elapsed());
        // The first round only warms the path and is not counted: 180, 62 and 58 ms give 58.
        if (round > 0)
            best = best ? std::min(*best, ms) : ms;
    }
    socket->abort();
    co_return best;
}

// --- Unlock checks ---------------------------------------------------------------------------

QStringList DetectionService::checkNames()
{
    const AppLocalizations texts = AppLocalizations::current();
    return { u"YouTube Premium"_s, u"Netflix"_s, u"Disney+"_s, u"ChatGPT"_s, u"Claude"_s, u"Spotify"_s, u"TikTok"_s,
        texts.mvBiliMainland(), texts.mvBiliHkMoTw() };
}

// Nothing starts until an entry is called. The entries hold a plain pointer to the service, which
// therefore must outlive them.
QList<DetectionService::Check> DetectionService::all()
{
    return {
        [this] { return youtubePremium(); },
        [this] { return netflix(); },
        [this] { return disney(); },
        [this] { return chatgpt(); },
        [this] { return claude(); },
        [this] { return spotify(); },
        [this] { return tiktok(); },
        [this] { return biliMainland(); },
        [this] { return biliHkMoTw(); },
    };
}

// Reads the page piece by piece and stops as soon as the text settles the matter, instead of
// loading all of it. Refusals are looked for before the region code, because a page that refuses
// may name a region too. A page that ends or times out undecided gives an error.
QCoro::Task<UnlockResult> DetectionService::youtubePremium()
{
    const AppLocalizations texts = AppLocalizations::current();
    const QString name = u"YouTube Premium"_s;
    // Shared by pointer, as the callback lives inside fetch while this coroutine reads the result
    // afterwards.
    struct Reading
    {
        QString buffer;
        std::optional<UnlockResult> result;
    };
    auto reading = std::make_shared<Reading>();
    const QString marker = m_settings.hosts.mainlandSearchMarker;
    FetchOptions options;
    options.headers = { { "Cookie", "SOCS=CAI; PREF=hl=en" }, { "Accept-Language", "en-US,en;q=0.9" } };
    options.receiveTimeout = m_settings.streamReceiveTimeout;
    options.onPiece = [reading, marker, name, texts](const QByteArray &piece) {
        // The whole text so far is searched, so a phrase split across two pieces is still found.
        // Latin-1 maps each byte to one character, so a piece may also end in the middle of a
        // UTF-8 sequence without harm to the ASCII phrases.
        reading->buffer += QString::fromLatin1(piece);
        const QString &text = reading->buffer;
        if (!marker.isEmpty() && text.contains(marker)) {
            reading->result = UnlockResult { name, UnlockStatus::no, u"CN"_s, texts.mvRegionNotSupported() };
        } else if (text.contains(u"Premium is not available"_s) || text.contains(u"not available in your country"_s)) {
            reading->result = UnlockResult { name, UnlockStatus::no, QString(), texts.mvRegionNotSupported() };
        } else {
            QString region = DetectionText::twoLetterValue(text, u"INNERTUBE_CONTEXT_GL"_s);
            if (region.isEmpty()) {
                static const QRegularExpression gl(uR"re("GL":"([A-Z]{2})")re"_s);
                region = firstCapture(gl, text);
            }
            if (!region.isEmpty())
                reading->result = UnlockResult { name, UnlockStatus::yes, region, QString() };
            else if (text.size() > 120000)
                reading->result = UnlockResult { name, UnlockStatus::error, QString(), texts.mvCheckFailed() };
        }
        return reading->result.has_value();
    };
    auto fetching = fetch(https(m_settings.hosts.videoService, u"/premium?hl=en"_s), std::move(options));
    const FetchOutcome outcome = co_await std::move(fetching);
    if (outcome.decided && reading->result)
        co_return *reading->result;
    co_return UnlockResult { name, UnlockStatus::error, QString(), texts.mvCheckFailed() };
}

// The verdict rests on the title page alone. The region comes from a separate request, made only
// when a token is set, and its failure just leaves the region empty. A 404 still counts as yes,
// with a note that only originals are available; no answer at all matches none of the statuses and
// ends as a plain no.
QCoro::Task<UnlockResult> DetectionService::netflix()
{
    const AppLocalizations texts = AppLocalizations::current();
    QString region;
    if (!m_settings.streamingSpeedTestToken.isEmpty()) {
        auto asking = probe(https(m_settings.hosts.streamingSpeedTest,
            u"/netflix/speedtest/v2?https=true&token="_s + m_settings.streamingSpeedTestToken + u"&urlCount=1"_s));
        const DetectionProbe speed = co_await std::move(asking);
        if (speed.status == 200) {
            // The country must stand inside the location object, as the pattern does not cross a
            // closing brace: "location":{"city":"Tokyo","country":"JP"} gives JP.
            static const QRegularExpression location(uR"re("location"\s*:\s*\{[^}]*?"country"\s*:\s*"([A-Z]{2})")re"_s);
            region = firstCapture(location, QString::fromUtf8(speed.body));
        }
    }
    auto probing = probe(https(m_settings.hosts.streaming, u"/title/81280792"_s));
    const DetectionProbe title = co_await std::move(probing);
    const QString name = u"Netflix"_s;
    if (title.status == 200 || title.status == 301 || title.status == 302)
        co_return UnlockResult { name, UnlockStatus::yes, region, QString() };
    if (title.status == 404)
        co_return UnlockResult { name, UnlockStatus::yes, region, texts.mvOriginalsOnly() };
    if (title.status == 403)
        co_return UnlockResult { name, UnlockStatus::no, QString(), texts.mvRegionBlocked() };
    co_return UnlockResult { name, UnlockStatus::no, QString(), QString() };
}

// Redirects are not followed, because the address they point to is the answer: one containing
// "unavailable" means no. Any other redirect or status, and no answer, count as a failed check and
// not as a refusal.
QCoro::Task<UnlockResult> DetectionService::disney()
{
    const AppLocalizations texts = AppLocalizations::current();
    const QString name = u"Disney+"_s;
    auto fetching = fetch(https(m_settings.hosts.streamingSecond, u"/"_s), { .followRedirects = false });
    const FetchOutcome outcome = co_await std::move(fetching);
    const std::optional<int> status = outcome.probe.status;
    if (status == 200)
        co_return UnlockResult { name, UnlockStatus::yes, QString(), QString() };
    if (status && *status >= 300 && *status <= 399) {
        QString location;
        for (const auto &[key, value] : outcome.probe.headers) {
            if (key.compare("location", Qt::CaseInsensitive) == 0) {
                location = QString::fromUtf8(value).toLower();
                break;
            }
        }
        if (location.contains(u"unavailable"_s))
            co_return UnlockResult { name, UnlockStatus::no, QString(), texts.mvRegionRestricted() };
    }
    co_return UnlockResult { name, UnlockStatus::error, QString(), texts.mvCheckFailed() };
}

// Shared by the checks that judge by the visitor's country. Without a trace answer the result is a
// plain no. A compliance address, where given, can refuse whatever the country, but if it fails to
// answer the blocked list still decides. A trace without a country gives yes with no region.
QCoro::Task<UnlockResult> DetectionService::regionCheck(
    QString name, QString site, QStringList blocked, QString refusal, std::optional<QUrl> compliance)
{
    auto tracing = tracedLocation(https(site, u"/cdn-cgi/trace"_s));
    const std::optional<QString> location = co_await std::move(tracing);
    if (!location)
        co_return UnlockResult { name, UnlockStatus::no, QString(), QString() };
    if (compliance) {
        auto asking = probe(*compliance);
        const DetectionProbe answer = co_await std::move(asking);
        if (answer.status && QString::fromUtf8(answer.body).toLower().contains(u"unsupported_country"_s))
            co_return UnlockResult { name, UnlockStatus::no, *location, refusal };
    }
    if (location->isEmpty())
        co_return UnlockResult { name, UnlockStatus::yes, QString(), QString() };
    if (blocked.contains(*location))
        co_return UnlockResult { name, UnlockStatus::no, *location, refusal };
    co_return UnlockResult { name, UnlockStatus::yes, *location, QString() };
}

// Not a coroutine itself: it hands on the task, which keeps its own copies of the arguments. It
// asks the compliance address as well as using the list.
QCoro::Task<UnlockResult> DetectionService::chatgpt()
{
    static const QStringList blocked { u"CN"_s, u"RU"_s, u"KP"_s, u"IR"_s, u"SY"_s, u"CU"_s, u"HK"_s };
    return regionCheck(u"ChatGPT"_s, m_settings.hosts.aiChatSite, blocked,
        AppLocalizations::current().mvRegionNotSupported(),
        https(m_settings.hosts.aiChatApi, u"/compliance/cookie_requirements"_s));
}

QCoro::Task<UnlockResult> DetectionService::claude()
{
    static const QStringList blocked { u"AF"_s, u"BY"_s, u"CN"_s, u"CU"_s, u"HK"_s, u"IR"_s, u"KP"_s, u"MO"_s, u"RU"_s,
        u"SY"_s };
    return regionCheck(u"Claude"_s, m_settings.hosts.aiAssistantSite, blocked,
        AppLocalizations::current().mvRegionRestricted(), std::nullopt);
}

// 403 and 451 are refusals with a note. Any other status from 200 to 399 is a yes, with an empty
// region if the body names none; the rest, no answer included, is a no without a note.
QCoro::Task<UnlockResult> DetectionService::spotify()
{
    const AppLocalizations texts = AppLocalizations::current();
    const QString name = u"Spotify"_s;
    auto probing = probe(https(m_settings.hosts.music, u"/api/content/v1/country-selector?platform=web&format=json"_s));
    const DetectionProbe answer = co_await std::move(probing);
    if (answer.status == 403 || answer.status == 451)
        co_return UnlockResult { name, UnlockStatus::no, QString(), texts.mvRegionRestricted() };
    if (answer.status && *answer.status >= 200 && *answer.status <= 399)
        co_return UnlockResult { name, UnlockStatus::yes,
            DetectionText::twoLetterValue(QString::fromUtf8(answer.body), u"countryCode"_s), QString() };
    co_return UnlockResult { name, UnlockStatus::no, QString(), QString() };
}

// Any HTTP status counts as yes, and only a missing answer as no. The region is whatever the page
// names, possibly nothing.
QCoro::Task<UnlockResult> DetectionService::tiktok()
{
    const QString name = u"TikTok"_s;
    auto probing = probe(https(m_settings.hosts.shortVideo, u"/"_s));
    const DetectionProbe answer = co_await std::move(probing);
    if (!answer.status)
        co_return UnlockResult { name, UnlockStatus::no, QString(), QString() };
    co_return UnlockResult { name, UnlockStatus::yes,
        DetectionText::twoLetterValue(QString::fromUtf8(answer.body), u"region"_s), QString() };
}

// Asks for the play address of one episode and judges by the first "code" number in the body, not
// by the HTTP status: 0 is yes and -10403 a regional refusal. Any other number, or a body without
// one, is a failed check.
QCoro::Task<UnlockResult> DetectionService::bili(QString name, QString episode)
{
    const AppLocalizations texts = AppLocalizations::current();
    QString query = u"?qn=0&otype=json&ep_id="_s + episode + u"&fnval=16&fourk=1"_s;
    if (!m_settings.videoPlatformSession.isEmpty())
        query += u"&session="_s + m_settings.videoPlatformSession;
    query += u"&module=bangumi"_s;
    auto probing = probe(https(m_settings.hosts.videoPlatformApi, u"/pgc/player/web/playurl"_s + query));
    const DetectionProbe answer = co_await std::move(probing);
    static const QRegularExpression code(uR"re("code"\s*:\s*(-?\d+))re"_s);
    const QString value = firstCapture(code, QString::fromUtf8(answer.body));
    if (value == u"0"_s)
        co_return UnlockResult { name, UnlockStatus::yes, QString(), QString() };
    if (value == u"-10403"_s)
        co_return UnlockResult { name, UnlockStatus::no, QString(), texts.mvRegionRestricted() };
    co_return UnlockResult { name, UnlockStatus::error, QString(), texts.mvCheckFailed() };
}

QCoro::Task<UnlockResult> DetectionService::biliMainland()
{
    auto checking = bili(AppLocalizations::current().mvBiliMainland(), u"307247"_s);
    const UnlockResult result = co_await std::move(checking);
    co_return result;
}

// The same check with another episode, except that a refusal is reported as not applicable with
// its own note. Yes and error pass through unchanged.
QCoro::Task<UnlockResult> DetectionService::biliHkMoTw()
{
    const AppLocalizations texts = AppLocalizations::current();
    auto checking = bili(texts.mvBiliHkMoTw(), u"183799"_s);
    const UnlockResult result = co_await std::move(checking);
    if (result.status == UnlockStatus::no)
        co_return UnlockResult { result.name, UnlockStatus::na, QString(), texts.mvBiliHkNaNote() };
    co_return result;
}
