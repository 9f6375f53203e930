#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <optional>

#include "melvora/LocalDiagnosis.h"
#include "melvora/MelvoraDiagReport.h"
#include "models/Log.h"

/// Where the support report's pieces come from. A piece that fails is
/// skipped or replaced by its failure line; none fails the whole report.
struct FeedbackReportSources
{
    /// "Version: 1.2+3" (the localized line).
    std::function<tl::expected<QString, QString>()> versionLine;
    QString appVersion;
    /// The platform's name ("macos", "linux") and its version text.
    QString platform = QStringLiteral("macos");
    QString osVersion;
    /// Model identifier, processor architecture, system name and release.
    std::function<tl::expected<QString, QString>()> device;
    /// The collection time, in the machine's time zone.
    QDateTime now;
    /// The TUN and system-proxy preference flags, and whether connected.
    struct RunFlags
    {
        bool tun = false;
        bool systemProxy = false;
        bool connected = false;
    };
    std::function<tl::expected<RunFlags, QString>()> runFlags;
    std::function<tl::expected<QStringList, QString>()> networkKinds;
    std::function<tl::expected<QString, QString>()> snapshot;
    std::function<QCoro::Task<tl::expected<QStringList, QString>>()> otherProxyProcesses;
    std::function<QCoro::Task<tl::expected<QStringList, QString>>()> proxyEnvVars;
    std::function<QCoro::Task<tl::expected<GroupStatusReport, QString>>()> groupReport;
    std::function<QCoro::Task<tl::expected<LiveCheckResult, QString>>(QStringList keyNodes, bool connected)> liveChecks;
    std::function<QCoro::Task<tl::expected<LocalDiagnosis, QString>>(bool connected)> diagnose;
    /// The title of the system-proxy finding (localized).
    QString systemProxyTitle;
    QStringList fetchLog;
    /// Issue-log lines of the last 48 hours, oldest first.
    QStringList issueLines;
    /// The in-app log, oldest first.
    QList<Log> logs;
    /// "--- recent logs ---" (localized).
    QString recentLogsHeader;
};

/// The assembled report.
struct FeedbackReport
{
    QString body;
    QString subject;

    bool operator==(const FeedbackReport &) const = default;
};

namespace FeedbackReportLimits
{
    inline constexpr qsizetype issueLines = 150;
    inline constexpr qsizetype logLines = 2000;
    inline constexpr qsizetype logBudget = 50000;
    inline constexpr qsizetype logReserve = 64;
    inline constexpr qsizetype bodyLimit = 55744;
    inline constexpr auto bodyCutMarker = "\n…(已截断)";
}

/// The device line's text: "<model> <architecture> <system> <release>",
/// without the model when the machine does not name one.
[[nodiscard]] QString feedbackDeviceText(
    const QString &model, const QString &architecture, const QString &system, const QString &release);
/// "<zone name> (UTC+8)": the zone's name ("Asia/Shanghai"), its
/// abbreviation only when it has none, and the offset in whole hours.
[[nodiscard]] QString feedbackTimeZoneText(const QDateTime &now);

/// The live log as report lines: "time [level] payload", a run of equal
/// entries collapsed into one line and "  (上一条重复 N 次)".
[[nodiscard]] QStringList collapseLogLines(const QList<Log> &logs);
/// The newest of `lines` that fit: at most `maxLines`, each costing its
/// UTF-8 size plus one, within `budget` bytes; in chronological order.
[[nodiscard]] QStringList newestWithin(const QStringList &lines, qsizetype maxLines, qsizetype budget);
/// The first `limit` bytes of the body (never splitting a character) and
/// the cut marker, when it is longer.
[[nodiscard]] QString capReportBody(const QString &body);

/// Collects the whole support report: environment, checks and the final
/// text with the summary, key events and the newest logs.
QCoro::Task<FeedbackReport> collectFeedbackReport(FeedbackReportSources sources);
