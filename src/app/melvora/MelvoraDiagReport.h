#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "models/ProxiesData.h"

class HttpClient;

// The building blocks of the support report. Their texts are fixed Chinese
// texts for the support staff, whatever the interface language.

enum class GroupHealth
{
    ok,
    bad,
    unknown,
};

struct GroupStatusReport
{
    QString text;
    int groups = 0;
    int bad = 0;
    int unknown = 0;
    /// Current nodes of the key groups, at most 5.
    QStringList keyNodes;
    /// Groups pinned to a manual selector.
    QStringList manualPins;

    bool operator==(const GroupStatusReport &) const = default;
};

struct LiveCheckResult
{
    QString text;
    bool domesticReachable = false;
    bool panelHealthy = false;
    int keyNodesPassed = 0;
    int keyNodesTested = 0;
};

struct FailureSummary
{
    QString text;
    /// Matched failures that were not cancellations.
    int failures = 0;
    /// Destination and reason of the most frequent combination.
    std::optional<QString> mostFrequent;

    bool operator==(const FailureSummary &) const = default;
};

struct FittedFeedback
{
    QString userText;
    QString diagnostics;
    bool truncated = false;
};

struct FeedbackEnvelope
{
    QString body;
    QString subject;
    bool truncated = false;
};

/// What the one-line summary is made of, in the summary's order.
struct FeedbackSummaryInput
{
    std::optional<QString> mostFrequentFailure;
    int failureCount = 0;
    std::optional<int> badGroups;
    std::optional<int> totalGroups;
    int unknownGroups = 0;
    bool proxyEnvironment = false;
    std::optional<bool> domesticReachable;
    int keyNodesPassed = 0;
    int keyNodesTested = 0;
    std::optional<bool> panelHealthy;
    QStringList otherProxyApps;
    int manualPins = 0;
    bool connected = false;
    std::optional<QString> systemProxyFinding;
    bool systemProxyTaken = false;
    bool tunActive = false;
};

namespace DiagReport
{
    inline constexpr auto cutMarker = "\n…(内容过长,已截断)";
    inline constexpr qsizetype userTextLimit = 4000;
    inline constexpr qsizetype messageLimit = 60000;
    inline constexpr qsizetype eventSampleLimit = 240;
    inline constexpr auto nodeTestUrl = "http://www.gstatic.com/generate_204";
    inline constexpr auto panelProbePath = "/api/v1/guest/comm/config";

    /// The first `bytes` bytes of the text's UTF-8 form, never splitting a character.
    [[nodiscard]] QString cutUtf8(const QString &text, qsizetype bytes);
    [[nodiscard]] qsizetype utf8Size(const QString &text);
    /// "12 秒前", "3 分钟前", "5 小时前" or "2 天前".
    [[nodiscard]] QString ageText(qint64 seconds);
    /// The reason class of a failed dial's error text.
    [[nodiscard]] QString failureReason(const QString &error);
}

/// The state of every proxy group the core lists, from its raw proxies.
[[nodiscard]] GroupStatusReport buildGroupStatusReport(const ProxiesData &proxies, const QDateTime &now);
/// The same, reading the core once; a failing read gives its error.
[[nodiscard]] QCoro::Task<tl::expected<GroupStatusReport, QString>> buildGroupStatusReport(
    std::function<QCoro::Task<tl::expected<ProxiesData, QString>>()> readProxies, QDateTime now);

/// How one HTTP probe of the live checks went.
struct LiveProbe
{
    std::optional<qint64> milliseconds;
    int status = 0;
    /// "HTTP 200" or the error's description.
    QString text;

    bool operator==(const LiveProbe &) const = default;
};

/// The time limits of one probe: to connect, to have the request sent, to
/// get the answer's head, and to read (and drop) its body. A body still
/// arriving at its limit does not fail the probe.
struct LiveProbeLimits
{
    std::chrono::milliseconds connect { 6000 };
    std::chrono::milliseconds request { 8000 };
    std::chrono::milliseconds response { 8000 };
    std::chrono::milliseconds body { 4000 };
};

/// GETs url and measures until the body is read or its limit is reached.
/// Any status is an answer; an error gives its own description, cut to 80
/// characters. Nothing of the body is kept, so a large page is no failure.
[[nodiscard]] QCoro::Task<LiveProbe> probeReachability(HttpClient &http, QUrl url, LiveProbeLimits limits = {});

/// A web portal the live checks probe, named as the report line shows it.
struct LiveProbeTarget
{
    QString label;
    QUrl url;

    bool operator==(const LiveProbeTarget &) const = default;
};

/// The two domestic portals the report probes: the search portal ("百度")
/// and the QQ portal ("QQ"), each the home page of its host.
[[nodiscard]] std::pair<LiveProbeTarget, LiveProbeTarget> liveCheckPortals(
    const QString &searchHost, const QString &qqHost);

/// The measurements taken when a report is sent: the key nodes' delay
/// through the core, two domestic portals and the panel's public endpoint.
struct LiveCheckProbes
{
    /// A node's delay in ms (above 0 passes); none on timeout or error.
    std::function<QCoro::Task<std::optional<qint64>>(QString node)> nodeDelay;
    std::function<QCoro::Task<LiveProbe>(QUrl url)> probe;
    LiveProbeTarget domesticA;
    LiveProbeTarget domesticB;
    /// The first panel host and the panel's public configuration path.
    QUrl panel;
};
[[nodiscard]] QCoro::Task<LiveCheckResult> runLiveChecks(LiveCheckProbes probes, QStringList keyNodes, bool connected);

/// The core's failed outbound dials among the issue-log lines, grouped.
[[nodiscard]] FailureSummary buildFailureSummary(const QStringList &issueLines);
/// The newest line of each tagged event class and the newest fetch record.
[[nodiscard]] QStringList buildSupportKeyEvents(const QStringList &issueLines, const QStringList &fetchLog);
[[nodiscard]] QString buildFeedbackSummary(const FeedbackSummaryInput &input);

/// Fits the user's text and the diagnostics into the ticket's limits;
/// `overhead` is what the body template adds.
[[nodiscard]] FittedFeedback fitFeedbackMessage(
    const QString &userText, const QString &diagnostics, qsizetype overhead);
/// The ticket body and subject: redacted, fitted, redacted again, and cut
/// once more should the last redaction have lengthened it.
[[nodiscard]] FeedbackEnvelope buildFeedbackEnvelope(const QString &userText, const QString &diagnostics,
    const QString &subject, const std::function<QString(const QString &, const QString &)> &bodyTemplate);
