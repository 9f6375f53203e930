#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "network/HttpResponse.h"

class Clock;
class QNetworkAccessManager;
class QObject;
class QSslSocket;

/// The exit of the traffic as a public IP-information service sees it.
struct ExitIpInfo
{
    QString ip;
    QString countryCode;
    QString country;
    QString city;
    QString isp;

    bool operator==(const ExitIpInfo &) const = default;
};

/// One row of the split-routing test.
struct SplitRouteResult
{
    QString name;
    bool domestic = false;
    /// Two letters, "XX", or empty.
    QString countryCode;
    bool ok = false;

    bool operator==(const SplitRouteResult &) const = default;
};

/// One latency figure; no milliseconds when the target did not answer.
struct LatencyResult
{
    QString name;
    std::optional<int> ms;

    bool operator==(const LatencyResult &) const = default;
};

enum class UnlockStatus
{
    yes,
    no,
    loading,
    error,
    idle,
    na,
};

/// What one unlock check found.
struct UnlockResult
{
    QString name;
    UnlockStatus status = UnlockStatus::loading;
    QString region;
    QString note;

    bool operator==(const UnlockResult &) const = default;
};

/// One GET as the measurements see it: no status when no answer came.
struct DetectionProbe
{
    std::optional<int> status;
    QByteArray body;
    HttpHeaders headers;
};

/// The outside hosts the measurements reach. Paths, query keys and field
/// names are fixed by the checks; only the hosts are settings.
struct DetectionHosts
{
    // Public IP-information services ("/geoip", "/json/", "/").
    QString ipInfoA = QStringLiteral("api.ip.sb");
    QString ipInfoB = QStringLiteral("ipapi.co");
    QString ipInfoC = QStringLiteral("ipwho.is");
    // Trace endpoints and the domestic video platform's API.
    QString cdnSite = QStringLiteral("www.cloudflare.com");
    QString aiChatSite = QStringLiteral("chatgpt.com");
    QString aiChatApi = QStringLiteral("api.openai.com");
    QString aiAssistantSite = QStringLiteral("claude.ai");
    QString videoPlatformApi = QStringLiteral("api.bilibili.com");
    // Latency targets.
    QString searchDomestic = QStringLiteral("www.baidu.com");
    QString shopping = QStringLiteral("www.taobao.com");
    QString videoPlatformSite = QStringLiteral("www.bilibili.com");
    QString messengerStatic = QStringLiteral("res.wx.qq.com");
    QString shortVideoDomestic = QStringLiteral("www.douyin.com");
    // The support report's second domestic portal.
    QString portalDomestic = QStringLiteral("www.qq.com");
    QString searchEngine = QStringLiteral("www.google.com");
    QString videoImages = QStringLiteral("i.ytimg.com");
    QString packageCdn = QStringLiteral("cdn.jsdelivr.net");
    // Unlock checks.
    QString videoService = QStringLiteral("www.youtube.com");
    QString mainlandSearchMarker = QStringLiteral("www.google.cn");
    QString streamingSpeedTest = QStringLiteral("api.fast.com");
    QString streaming = QStringLiteral("www.netflix.com");
    QString streamingSecond = QStringLiteral("www.disneyplus.com");
    QString music = QStringLiteral("www.spotify.com");
    QString shortVideo = QStringLiteral("www.tiktok.com");
};

/// How the measurements run: the hosts, extra trusted authorities (none in
/// production: the system's trust store alone), the build's service tokens
/// and the time limits.
struct DetectionSettings
{
    DetectionHosts hosts;
    QList<QSslCertificate> extraCaCertificates;
    /// The streaming service's speed-test token; empty skips that lookup.
    QString streamingSpeedTestToken;
    /// The video platform's play-URL session value; empty leaves it out.
    QString videoPlatformSession;
    std::chrono::milliseconds stepTimeout { 8000 };
    std::chrono::milliseconds plainLatencyTimeout { 6000 };
    std::chrono::milliseconds streamReceiveTimeout { 15000 };
    /// Orders the exit-IP providers; a fresh random order when empty.
    std::function<void(QList<int> &order)> shuffle;

    /// The production settings, tokens from the build.
    [[nodiscard]] static DetectionSettings fromBuild();
};

/// The network measurements of the detection page, through the core's local
/// mixed port (direct when there is no port). One instance serves one run;
/// nothing of it fails: failures come back as values.
class DetectionService final
{
public:
    using Check = std::function<QCoro::Task<UnlockResult>()>;

    DetectionService(int port, DetectionSettings settings, Clock &clock);
    ~DetectionService();
    DetectionService(const DetectionService &) = delete;
    DetectionService &operator=(const DetectionService &) = delete;

    [[nodiscard]] int port() const { return m_port; }

    /// Ends the run for an owner that has gone: every reply and socket wait
    /// in flight ends now as a failure, nothing new starts, and the clock is
    /// not used again, so the run unwinds without its owner's objects.
    void cancel();
    [[nodiscard]] bool isCancelled() const { return !m_scope; }

    /// The first usable answer of three IP-information services, one after another.
    [[nodiscard]] QCoro::Task<std::optional<ExitIpInfo>> exitIp();
    /// Four rows: general sites, the two AI services, the domestic platform.
    [[nodiscard]] QCoro::Task<QList<SplitRouteResult>> splitTest();
    /// One latency figure for an HTTPS URL, on warm connections.
    [[nodiscard]] QCoro::Task<std::optional<int>> ping(QUrl url);
    /// The smaller of the second and third HEAD round trips on a hand-made
    /// tunnel through the mixed port.
    [[nodiscard]] QCoro::Task<std::optional<int>> warmRtt(QUrl url);
    /// `ping` over a table, two at a time, results in table order.
    [[nodiscard]] QCoro::Task<QList<LatencyResult>> pingBounded(QList<std::pair<QString, QUrl>> targets);
    /// One GET; never fails.
    [[nodiscard]] QCoro::Task<DetectionProbe> probe(QUrl url);

    /// The latency tables: domestic (names in the current language) and international.
    [[nodiscard]] QList<std::pair<QString, QUrl>> domesticTargets() const;
    [[nodiscard]] QList<std::pair<QString, QUrl>> internationalTargets() const;

    // The unlock checks, in the order of all().
    [[nodiscard]] QList<Check> all();
    [[nodiscard]] QCoro::Task<UnlockResult> youtubePremium();
    [[nodiscard]] QCoro::Task<UnlockResult> netflix();
    [[nodiscard]] QCoro::Task<UnlockResult> disney();
    [[nodiscard]] QCoro::Task<UnlockResult> chatgpt();
    [[nodiscard]] QCoro::Task<UnlockResult> claude();
    [[nodiscard]] QCoro::Task<UnlockResult> spotify();
    [[nodiscard]] QCoro::Task<UnlockResult> tiktok();
    [[nodiscard]] QCoro::Task<UnlockResult> biliMainland();
    [[nodiscard]] QCoro::Task<UnlockResult> biliHkMoTw();

    /// The names of the nine checks, in order, in the current language.
    [[nodiscard]] static QStringList checkNames();

    /// How a GET runs: extra headers, redirects, the receive limit and, for
    /// a streamed body, a callback that gets each piece and says when enough
    /// has been read.
    struct FetchOptions
    {
        HttpHeaders headers {};
        bool followRedirects = true;
        std::optional<std::chrono::milliseconds> receiveTimeout {};
        std::function<bool(const QByteArray &piece)> onPiece {};
    };
    /// The raw GET behind probe(); `decided` tells that onPiece stopped it.
    struct FetchOutcome
    {
        DetectionProbe probe;
        bool decided = false;
    };
    [[nodiscard]] QCoro::Task<FetchOutcome> fetch(QUrl url, FetchOptions options);

private:
    struct PingRun;
    enum class ReadEnd
    {
        found,
        closed,
        timedOut,
    };

    [[nodiscard]] QUrl https(const QString &host, const QString &pathAndQuery) const;
    [[nodiscard]] QCoro::Task<std::optional<ExitIpInfo>> exitIpFrom(int provider);
    [[nodiscard]] QCoro::Task<SplitRouteResult> splitInternational(QString name, QUrl url);
    [[nodiscard]] QCoro::Task<SplitRouteResult> splitDomestic();
    [[nodiscard]] QCoro::Task<std::optional<int>> timedGet(QUrl url);
    [[nodiscard]] QCoro::Task<> pingWorker(std::shared_ptr<PingRun> run);
    [[nodiscard]] QCoro::Task<bool> connectTunnel(QSslSocket *socket, QString host, int port);
    [[nodiscard]] QCoro::Task<ReadEnd> readHeaderEnd(QSslSocket *socket, QByteArray *buffer);
    [[nodiscard]] QCoro::Task<bool> waitForEncrypted(QSslSocket *socket);
    [[nodiscard]] QCoro::Task<bool> waitForConnected(QSslSocket *socket);
    [[nodiscard]] QCoro::Task<UnlockResult> bili(QString name, QString episode);
    /// The location a trace page at `url` reports; nothing unless it answered 200.
    [[nodiscard]] QCoro::Task<std::optional<QString>> tracedLocation(QUrl url);
    /// A service that tells the visitor's region on its trace page at `site`:
    /// refused with `refusal` in a `blocked` region or where the answer at
    /// `compliance` calls the country unsupported.
    [[nodiscard]] QCoro::Task<UnlockResult> regionCheck(
        QString name, QString site, QStringList blocked, QString refusal, std::optional<QUrl> compliance);

    int m_port;
    DetectionSettings m_settings;
    Clock &m_clock;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    /// Its destruction by cancel() ends the waits in flight.
    std::unique_ptr<QObject> m_scope;
};

/// Pure readers of answer bodies, shared with the tests.
namespace DetectionText
{
    /// The two capital letters of the first `"key": "XX"` in text, or empty.
    [[nodiscard]] QString twoLetterValue(const QString &text, const QString &key);
    /// The location of a trace body ("loc=XX"), or empty.
    [[nodiscard]] QString traceLocation(const QString &text);
}
