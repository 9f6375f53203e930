/*
 * Assembles the support report's body and subject from injected sources. collectFeedbackReport
 * awaits the checks one by one, since later ones use earlier results: the run flags decide whether
 * groups are read, and the group report supplies the nodes for the live checks. The results are
 * used twice, as printed lines and as fields of the summary that heads the body. Recent logs come
 * last and get only the bytes the other sections leave, which is why they are collapsed and fitted
 * after everything else is known.
 */
#include "melvora/MelvoraFeedbackReport.h"

#include <QTimeZone>

#include "common/SecretRedaction.h"
#include "enum/EnumTraits.h"

using namespace Qt::StringLiterals;

namespace
{
    QString repeatMarker(int count)
    {
        return u"  (上一条重复 "_s + QString::number(count) + u" 次)"_s;
    }

    // Counts UTF-8 bytes including the newlines between lines, because the limits are in bytes and
    // Chinese characters take several.
    qsizetype joinedSize(const QStringList &lines)
    {
        return DiagReport::utf8Size(lines.join(u'\n'));
    }
}

// Blank parts are skipped, so a missing model leaves no double space.
QString feedbackDeviceText(
    const QString &model, const QString &architecture, const QString &system, const QString &release)
{
    QStringList parts;
    for (const QString &part : { model, architecture, system, release }) {
        if (!part.trimmed().isEmpty())
            parts.append(part.trimmed());
    }
    return parts.join(u' ');
}

// An offset of 28800 seconds gives "(UTC+8)". Only the plus is added by hand, as a negative number
// brings its own sign.
QString feedbackTimeZoneText(const QDateTime &now)
{
    const int offsetSeconds = now.offsetFromUtc();
    QString name = QString::fromUtf8(now.timeZone().id());
    if (name.isEmpty())
        name = now.timeZoneAbbreviation();
    return name + u" (UTC"_s + (offsetSeconds >= 0 ? u"+"_s : QString()) + QString::number(offsetSeconds / 3600)
        + u")"_s;
}

// Folds runs of equal entries into the first one plus a marker. Three equal entries in a row give
// one line and a marker with the count 2; equal entries with another between them stay separate.
QStringList collapseLogLines(const QList<Log> &logs)
{
    QStringList lines;
    QString previous;
    bool first = true;
    int repeats = 0;
    for (const Log &log : logs) {
        // The time is left out of the key, as otherwise repeats at different moments would never
        // match. The line that is kept shows the time of the first entry in the run.
        const QString key = u"["_s + enumName(log.logLevel) + u"] "_s + log.payload;
        if (!first && key == previous) {
            ++repeats;
            continue;
        }
        if (repeats > 0)
            lines.append(repeatMarker(repeats));
        lines.append(log.dateTime + u' ' + key);
        previous = key;
        repeats = 0;
        first = false;
    }
    // A run that lasts to the end of the list has no following entry to trigger its marker, so it
    // is written here.
    if (repeats > 0)
        lines.append(repeatMarker(repeats));
    return lines;
}

// Walks back from the newest line and returns the taken lines in their original order. With lines
// of 10, 20 and 5 bytes and a budget of 30, the costs 6 and 21 make 27; the oldest would add 11
// and is left out.
QStringList newestWithin(const QStringList &lines, qsizetype maxLines, qsizetype budget)
{
    QStringList taken;
    qsizetype used = 0;
    for (qsizetype i = lines.size() - 1; i >= 0 && taken.size() < maxLines; --i) {
        const qsizetype cost = DiagReport::utf8Size(lines.at(i)) + 1;
        // Stops instead of trying older, shorter lines, so the result is an unbroken tail of the
        // log without hidden gaps.
        if (used + cost > budget)
            break;
        used += cost;
        taken.prepend(lines.at(i));
    }
    return taken;
}

// A body of exactly bodyLimit bytes passes unchanged. The marker is added after the cut, so a
// shortened body is longer than the limit by the marker's size.
QString capReportBody(const QString &body)
{
    if (DiagReport::utf8Size(body) <= FeedbackReportLimits::bodyLimit)
        return body;
    return DiagReport::cutUtf8(body, FeedbackReportLimits::bodyLimit)
        + QString::fromUtf8(FeedbackReportLimits::bodyCutMarker);
}

// Most sources are optional callbacks: an unset one, or one that returns nothing, drops its part
// of the report. A check that returns an error does not end the run. Taking the sources by value
// keeps them alive across every suspension.
QCoro::Task<FeedbackReport> collectFeedbackReport(FeedbackReportSources sources)
{
    // Environment.
    QStringList env;
    if (sources.versionLine) {
        if (const auto line = sources.versionLine())
            env.append(*line);
    }
    env.append(u"系统: "_s + sources.platform + u' ' + sources.osVersion);
    if (sources.device) {
        if (const auto device = sources.device())
            env.append(u"设备: "_s + *device);
    }
    const int offsetSeconds = sources.now.offsetFromUtc();
    // The offset is also given in minutes, which keeps half-hour zones exact: 19800 seconds gives
    // 330.
    env.append(u"采集开始: "_s + sources.now.toString(Qt::ISODateWithMs) + u" · UTC偏移分钟="_s
        + QString::number(offsetSeconds / 60));
    env.append(u"现场结果仅代表采集时。历史日志最多保留近48小时的800条警告或错误。"_s);
    // Without run flags both stay false, and the report is then built as for a client that is not
    // connected.
    bool connected = false;
    bool tun = false;
    if (sources.runFlags) {
        if (const auto flags = sources.runFlags()) {
            connected = flags->connected;
            tun = flags->tun;
            env.append(u"配置与运行标志（实际接管见本机诊断）: TUN="_s + (flags->tun ? u"true"_s : u"false"_s)
                + u" · 系统代理偏好="_s + (flags->systemProxy ? u"true"_s : u"false"_s));
        }
    }
    if (sources.networkKinds) {
        if (const auto kinds = sources.networkKinds())
            env.append(u"网络类型: "_s + kinds->join(u'+'));
    }
    env.append(u"时区: "_s + feedbackTimeZoneText(sources.now));
    if (sources.snapshot) {
        if (const auto snapshot = sources.snapshot())
            env.append(redactSecrets(*snapshot));
    }

    // Checks.
    QStringList checks;
    QStringList otherApps;
    QStringList envVars;
    if (sources.otherProxyProcesses && sources.proxyEnvVars) {
        auto listing = sources.otherProxyProcesses();
        const tl::expected<QStringList, QString> apps = co_await std::move(listing);
        auto reading = sources.proxyEnvVars();
        const tl::expected<QStringList, QString> vars = co_await std::move(reading);
        // Both readings must succeed for the section to be printed. Otherwise both lists stay
        // empty, also for the summary.
        if (apps && vars) {
            otherApps = *apps;
            envVars = *vars;
            checks.append(u"--- 其他代理软件 / 代理环境变量(系统代理判定见下方「本机诊断」)---"_s);
            checks.append(u"  正在运行的其他代理软件: "_s + (otherApps.isEmpty() ? u"无"_s : otherApps.join(u"、"_s)));
            // Proxy variables can carry a user name and password in their value, so only the
            // redacted copies are printed. The raw list is later tested for emptiness alone.
            QStringList redacted;
            for (const QString &entry : envVars)
                redacted.append(redactSecrets(entry));
            checks.append(u"  代理环境变量(值已去密): "_s + (redacted.isEmpty() ? u"无"_s : redacted.join(u" · "_s)));
        }
    }
    std::optional<GroupStatusReport> report;
    if (connected && sources.groupReport) {
        auto building = sources.groupReport();
        const tl::expected<GroupStatusReport, QString> built = co_await std::move(building);
        if (built) {
            report = *built;
            checks.append(redactSecrets(built->text));
        } else {
            checks.append(u"--- 全部分组状态: 读取失败 "_s + built.error() + u" ---"_s);
        }
    } else {
        checks.append(u"--- 全部分组状态: 未连接,跳过 ---"_s);
    }
    std::optional<LiveCheckResult> live;
    if (sources.liveChecks) {
        // Without a connection or a group report the node list is empty, but the live checks still
        // run for the other targets.
        const QStringList nodes = connected && report ? report->keyNodes.mid(0, 5) : QStringList();
        auto checking = sources.liveChecks(nodes, connected);
        const tl::expected<LiveCheckResult, QString> checked = co_await std::move(checking);
        if (checked) {
            live = *checked;
            checks.append(checked->text);
        } else {
            checks.append(u"--- 现场检测失败: "_s + checked.error() + u" ---"_s);
        }
    }
    std::optional<LocalDiagnosis> diagnosis;
    std::optional<DiagItem> systemProxyItem;
    if (sources.diagnose) {
        auto diagnosing = sources.diagnose(connected);
        const tl::expected<LocalDiagnosis, QString> diagnosed = co_await std::move(diagnosing);
        if (diagnosed) {
            diagnosis = *diagnosed;
            checks.append(u"--- 本机诊断: "_s + diagnosed->verdict + u" ---"_s);
            for (const DiagItem &item : diagnosed->items) {
                // The title is the only mark of the system-proxy item, so systemProxyTitle must be
                // the very text diagnose puts there, in the same language. With a different text
                // the summary simply gets no finding.
                if (item.title == sources.systemProxyTitle)
                    systemProxyItem = item;
                QString line = u"  ["_s + enumName(item.level) + u"] "_s + item.title + u": "_s + item.value;
                if (item.detail)
                    line += u" · "_s + *item.detail;
                checks.append(line);
            }
        }
    }
    checks.append(u"--- 订阅拉取记录(本次运行,最近 "_s + QString::number(sources.fetchLog.size()) + u" 次) ---"_s);
    for (const QString &record : sources.fetchLog)
        checks.append(u"  "_s + record);
    // Failures are counted over all issue lines, while only the newest are printed below, so the
    // count can exceed what the reader sees.
    const FailureSummary failures = buildFailureSummary(sources.issueLines);
    checks.append(failures.text);
    // Clamping at 0 keeps the start index valid when there are fewer lines than the limit.
    const QStringList newestIssues
        = sources.issueLines.mid(std::max<qsizetype>(0, sources.issueLines.size() - FeedbackReportLimits::issueLines));
    checks.append(u"--- 警告/错误(近 48 小时最近 "_s + QString::number(newestIssues.size()) + u" 条,共 "_s
        + QString::number(sources.issueLines.size()) + u" 条) ---"_s);
    checks.append(newestIssues);

    // Final text.
    FeedbackSummaryInput summary;
    summary.mostFrequentFailure = failures.mostFrequent;
    summary.failureCount = failures.failures;
    // The optional fields stay unset when their check gave no result, which keeps "not measured"
    // apart from 0 or false.
    if (report) {
        summary.badGroups = report->bad;
        summary.totalGroups = report->groups;
        summary.unknownGroups = report->unknown;
        summary.manualPins = static_cast<int>(report->manualPins.size());
    }
    summary.proxyEnvironment = !envVars.isEmpty();
    if (live) {
        summary.domesticReachable = live->domesticReachable;
        summary.keyNodesPassed = live->keyNodesPassed;
        summary.keyNodesTested = live->keyNodesTested;
        summary.panelHealthy = live->panelHealthy;
    }
    summary.otherProxyApps = otherApps;
    summary.connected = connected;
    if (systemProxyItem)
        summary.systemProxyFinding = systemProxyItem->value;
    summary.systemProxyTaken = diagnosis && diagnosis->systemProxyTaken;
    summary.tunActive = tun;

    QStringList lines;
    lines.append(u"【摘要】"_s + buildFeedbackSummary(summary));
    lines.append(env);
    const QStringList keyEvents = buildSupportKeyEvents(sources.issueLines, sources.fetchLog);
    if (!keyEvents.isEmpty()) {
        lines.append(u"--- 近期关键故障与订阅事件（取样） ---"_s);
        lines.append(keyEvents);
    }
    lines.append(checks);
    // Must follow all other sections, because it measures them. A long report can make the value
    // negative; the clamp below turns that into 0, and no log line fits then.
    const qsizetype budget = FeedbackReportLimits::logBudget - joinedSize(lines) - FeedbackReportLimits::logReserve;
    const QStringList logLines
        = newestWithin(collapseLogLines(sources.logs), FeedbackReportLimits::logLines, std::max<qsizetype>(0, budget));
    lines.append(sources.recentLogsHeader);
    // Redaction comes after the lines were measured and may change their length, so capReportBody
    // has the last word on the size.
    for (const QString &line : logLines)
        lines.append(redactSecrets(line));

    FeedbackReport result;
    result.body = capReportBody(lines.join(u'\n'));
    // With 2 bad of 14 groups, 3 untested and 5 failures, the subject ends in "异常 2/14 · 未测 3 · 失败
    // 5". Without a group report the connection state takes the place of the group figures.
    QString subject = u"App 日志 · "_s + sources.platform + u' ' + sources.appVersion + u" · "_s;
    if (report)
        subject += u"异常 "_s + QString::number(report->bad) + u"/"_s + QString::number(report->groups);
    else
        subject += connected ? u"已连接"_s : u"未连接"_s;
    if (report && report->unknown > 0)
        subject += u" · 未测 "_s + QString::number(report->unknown);
    if (failures.failures > 0)
        subject += u" · 失败 "_s + QString::number(failures.failures);
    // Requires a completed live check, so a check that failed or did not run is not reported as an
    // unreachable site.
    if (live && !live->domesticReachable)
        subject += u" · 国内站无响应"_s;
    result.subject = subject;
    co_return result;
}
