/*
 * Turns proxy state, log lines and live probes into the texts of a support report, and fits the
 * result into a message of limited size. The group report names the key nodes, which
 * runLiveChecks() can take as its list of nodes to test. Failure and event summaries are drawn
 * from issue lines, and the counts of all these steps have matching fields in the one-line
 * feedback summary. buildFeedbackEnvelope() comes last: it redacts, shares out the byte budget,
 * fills the template, then redacts and measures again. Sizes are in UTF-8 bytes throughout.
 */
#include "melvora/MelvoraDiagReport.h"

#include "common/SecretRedaction.h"
#include "network/HttpClient.h"

#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace Qt::StringLiterals;

namespace
{
    // The types that count as groups. An entry of another type is treated as a node and ends the
    // walk along a chain of choices.
    const QStringList groupTypes { u"Selector"_s, u"Fallback"_s, u"URLTest"_s, u"LoadBalance"_s, u"Relay"_s };
    // Matched as case-sensitive parts of a group's name; the nodes these groups currently lead to
    // become the key nodes of the report.
    const QStringList keyGroupWords { u"总开关"_s, u"AI"_s, u"快线·通用"_s, u"Telegram"_s, u"YouTube"_s, u"住宅池"_s };

    // The pointer refers into `proxies` and is valid only while that data lives unchanged. Null
    // covers a missing name as well as an entry that is not an object.
    const Json *objectOf(const Json &proxies, const QString &name)
    {
        if (!proxies.is_object())
            return nullptr;
        const auto it = proxies.find(name.toStdString());
        return it != proxies.end() && it->is_object() ? &*it : nullptr;
    }

    // A missing member and one of another type both read as an empty string, so callers need only
    // one check.
    QString textMember(const Json &object, const char *key)
    {
        const auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get<QString>() : QString();
    }

    bool isGroupType(const Json &object)
    {
        return groupTypes.contains(textMember(object, "type"));
    }

    // A string is taken as it is, because dump() would wrap it in quotes and the time parser would
    // then reject it.
    QString jsonText(const Json &value)
    {
        if (value.is_string())
            return value.get<QString>();
        return QString::fromStdString(value.dump());
    }

    std::optional<QDateTime> parseIsoTime(QString text)
    {
        // The core writes nanoseconds; Qt reads milliseconds.
        static const QRegularExpression fraction(u"(\\.\\d{3})\\d+"_s);
        // Keeps the first three decimals: "10:20:30.123456789Z" becomes "10:20:30.123Z". A
        // fraction of three digits or fewer does not match and stays as it is.
        text.replace(fraction, u"\\1"_s);
        QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!time.isValid())
            time = QDateTime::fromString(text, Qt::ISODate);
        if (!time.isValid())
            return std::nullopt;
        return time;
    }

    // Keeps an entry that holds line breaks to one line of the report, whichever of CR or LF comes
    // first.
    QString firstPhysicalLine(const QString &text)
    {
        const qsizetype end = text.indexOf(QRegularExpression(u"[\r\n]"_s));
        return end < 0 ? text : text.left(end);
    }
}

namespace DiagReport
{
    // Limits are checked in bytes, not in QString units: a Chinese character such as 中 is one unit
    // but three bytes.
    qsizetype utf8Size(const QString &text)
    {
        return text.toUtf8().size();
    }

    QString cutUtf8(const QString &text, qsizetype bytes)
    {
        if (bytes <= 0)
            return QString();
        const QByteArray utf8 = text.toUtf8();
        if (utf8.size() <= bytes)
            return text;
        // `end` is the first byte to be dropped. For "中文" (6 bytes) and a limit of 4, byte 4 is a
        // continuation byte and byte 3 starts 文, so the cut moves back to 3 and leaves "中". The
        // size check above keeps the index in range.
        qsizetype end = bytes;
        // Back over continuation bytes (10xxxxxx) so no character is split.
        while (end > 0 && (static_cast<unsigned char>(utf8.at(end)) & 0xC0) == 0x80)
            --end;
        return QString::fromUtf8(utf8.left(end));
    }

    QString ageText(qint64 seconds)
    {
        // A time ahead of `now` counts as 0 seconds. Divisions round down, and each unit starts
        // late enough to avoid a zero: 89 s stays in seconds, 90 s gives 1 minute, 5400 s gives 1
        // hour and 48 hours give 2 days.
        seconds = std::max<qint64>(0, seconds);
        if (seconds < 90)
            return QString::number(seconds) + u" 秒前"_s;
        if (seconds < 90 * 60)
            return QString::number(seconds / 60) + u" 分钟前"_s;
        if (seconds < 48 * 3600)
            return QString::number(seconds / 3600) + u" 小时前"_s;
        return QString::number(seconds / 86400) + u" 天前"_s;
    }

    // The first matching test decides, so the order is part of the result: a DNS lookup that timed
    // out is reported as a timeout, and an EOF during a handshake as a failed handshake. Search
    // words must be lower case, as the text is lowered first.
    QString failureReason(const QString &error)
    {
        const QString text = error.toLower();
        const auto any = [&text](std::initializer_list<const char16_t *> words) {
            return std::any_of(words.begin(), words.end(),
                [&text](const char16_t *word) { return text.contains(QString::fromUtf16(word)); });
        };
        // buildFailureSummary() compares against this exact label to keep cancellations out of the
        // failures; change both together.
        if (any({ u"context canceled" }))
            return u"被取消"_s;
        if (any({ u"timeout", u"deadline exceeded" }))
            return u"超时"_s;
        if (any({ u"reset by peer" }))
            return u"被重置"_s;
        if (any({ u"refused" }))
            return u"被拒绝"_s;
        if (any({ u"no such host", u"dns" }))
            return u"DNS 失败"_s;
        if (any({ u"tls", u"handshake", u"reality" }))
            return u"握手失败"_s;
        if (any({ u"eof" }))
            return u"连接中断(EOF)"_s;
        if (any({ u"no route", u"unreachable" }))
            return u"网络不可达"_s;
        return u"其他"_s;
    }
}

// Follows each visible group to the node it currently uses and reads that node's health and last
// test. Both pointers in `data` must be set, as they are dereferenced without a check.
GroupStatusReport buildGroupStatusReport(const ProxiesData &data, const QDateTime &now)
{
    const Json &proxies = *data.proxies;
    QStringList names = *data.all;
    // Without an ordered name list, the keys of the proxies object serve instead; entries that are
    // not groups are dropped in the loop.
    if (names.isEmpty() && proxies.is_object()) {
        for (auto it = proxies.begin(); it != proxies.end(); ++it)
            names.append(QString::fromStdString(it.key()));
    }
    GroupStatusReport report;
    QStringList lines;
    for (const QString &name : std::as_const(names)) {
        const Json *group = objectOf(proxies, name);
        if (!group || !isGroupType(*group) || name == u"GLOBAL"_s)
            continue;
        // Hidden groups are left out before counting, so they do not appear in the totals either.
        // Only a JSON boolean true hides a group; the string "true" does not.
        if (const auto hidden = group->find("hidden"); hidden != group->end() && *hidden == true)
            continue;
        ++report.groups;
        QStringList chain { name };
        // Follows the current choices until a name is not a group or has no choice. If A selects B
        // and B selects node N, the chain is A, B, N. The limit of eight steps ends the loop when
        // groups select each other in a circle.
        for (int step = 0; step < 8; ++step) {
            const Json *last = objectOf(proxies, chain.last());
            if (!last || !isGroupType(*last))
                break;
            const QString choice = textMember(*last, "now");
            if (choice.isEmpty())
                break;
            chain.append(choice);
        }
        const Json *node = objectOf(proxies, chain.last());
        // Stays unknown when the last name has no entry or no boolean "alive". Unknown is reported
        // apart from bad, as an untested node says nothing either way.
        GroupHealth health = GroupHealth::unknown;
        if (node) {
            if (const auto alive = node->find("alive"); alive != node->end() && alive->is_boolean())
                health = alive->get<bool>() ? GroupHealth::ok : GroupHealth::bad;
        }
        QString lastTest = u"未测过"_s;
        if (node) {
            const auto history = node->find("history");
            if (history != node->end() && history->is_array() && !history->empty() && history->back().is_object()) {
                // The last history entry is taken as the latest test. A delay that is missing, not
                // a number or not above zero is shown as a timeout.
                const Json &entry = history->back();
                const auto delay = entry.find("delay");
                QString delayText = u"超时"_s;
                if (delay != entry.end() && delay->is_number() && delay->get<double>() > 0)
                    delayText = QString::number(static_cast<qint64>(delay->get<double>())) + u"ms"_s;
                lastTest = delayText;
                if (const auto time = entry.find("time"); time != entry.end()) {
                    if (const auto parsed = parseIsoTime(jsonText(*time))) {
                        // Over 1800 seconds a test is marked as out of date: 120 ms measured 2400
                        // s ago reads "120ms（40 分钟前·记录已过期）". If the time cannot be parsed, the
                        // delay stands alone.
                        const qint64 age = parsed->secsTo(now);
                        lastTest = delayText + u"（"_s + DiagReport::ageText(age)
                            + (age > 30 * 60 ? u"·记录已过期"_s : QString()) + u"）"_s;
                    }
                }
            }
        }
        // Healthy groups have no counter of their own; they are the total less bad and unknown.
        if (health == GroupHealth::bad)
            ++report.bad;
        else if (health == GroupHealth::unknown)
            ++report.unknown;
        // Looks only at the group's own choice, the second name in the chain. A manual group
        // further down does not mark this one as pinned.
        if (chain.size() > 1 && chain.at(1).contains(u"手动"_s))
            report.manualPins.append(name);
        // Several key groups often end at the same node, so a node is added only once and later
        // tested once.
        if (std::any_of(keyGroupWords.cbegin(), keyGroupWords.cend(),
                [&name](const QString &word) { return name.contains(word); })
            && !report.keyNodes.contains(chain.last()))
            report.keyNodes.append(chain.last());
        const QString mark = health == GroupHealth::ok ? u"✅"_s : health == GroupHealth::bad ? u"❌"_s : u"❓"_s;
        lines.append(u"  "_s + mark + u' ' + name + u" ["_s + textMember(*group, "type") + u"] → "_s
            + chain.mid(1).join(u" → "_s) + u" · 最后测速 "_s + lastTest);
    }
    QString text
        = u"--- 全部分组状态(内核实时;可用 / 当前节点不可用 / 未测过·状态未知,三态分开) · 共 %1 组,异常 %2 组,未测/未知 %3 组 ---\n"_s
              .arg(report.groups)
              .arg(report.bad)
              .arg(report.unknown);
    if (report.unknown > 0)
        text
            += u"  ⚠️ 有 %1 组嘅当前节点**没测过或状态未知** —— 这不等于可用,不能当通路已验。\n"_s
                   .arg(report.unknown);
    if (!report.manualPins.isEmpty())
        text += u"  ⚠️ 这些组手动钉在「全部节点·手动」(节点坏了不会自动换):"_s
            + report.manualPins.join(u"、"_s) + u'\n';
    for (const QString &line : std::as_const(lines))
        text += line + u'\n';
    report.text = text;
    // Keeps the first five in group order, which bounds the number of delay tests when this list
    // is passed to runLiveChecks().
    report.keyNodes = report.keyNodes.mid(0, 5);
    return report;
}

QCoro::Task<tl::expected<GroupStatusReport, QString>> buildGroupStatusReport(
    std::function<QCoro::Task<tl::expected<ProxiesData, QString>>()> readProxies, QDateTime now)
{
    // A failed read passes its error on unchanged. Ages are measured against the `now` the caller
    // handed in, not the moment the read ends.
    auto reading = readProxies();
    const tl::expected<ProxiesData, QString> proxies = co_await std::move(reading);
    if (!proxies)
        co_return tl::unexpected(proxies.error());
    co_return buildGroupStatusReport(*proxies, now);
}

// Reports whether a server answered and how fast. `milliseconds` is set only when there was an
// answer, whatever its status code, and runLiveChecks() relies on that to tell a poor answer from
// none.
QCoro::Task<LiveProbe> probeReachability(HttpClient &http, QUrl url, LiveProbeLimits limits)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    CancelToken cancel;
    int status = 0;
    bool bodyTimeUp = false;
    // Reading the body stops at its limit; what was still coming is dropped.
    QTimer bodyLimit;
    bodyLimit.setSingleShot(true);
    QObject::connect(&bodyLimit, &QTimer::timeout, &bodyLimit, [&bodyTimeUp, cancel] {
        bodyTimeUp = true;
        cancel.cancel();
    });
    HttpStreamHandlers handlers;
    // The status is saved here because a stream cancelled later returns an error without it. The
    // body timer starts only now, so a slow connection does not use up the body's time.
    handlers.head = [&status, &bodyLimit, limits](const HttpResponse &head) -> std::optional<HttpError> {
        status = head.statusCode;
        bodyLimit.start(limits.body);
        return std::nullopt;
    };
    // The content is discarded piece by piece; returning no error lets the stream go on.
    handlers.body = [](QByteArrayView) -> std::optional<HttpError> { return std::nullopt; };
    // The connect limit runs until the request is sent, the receive limit
    // until the head arrives (and between pieces of the body after it).
    const HttpTimeouts timeouts { std::min(limits.connect, limits.request), limits.response, {}, 0 };
    auto streaming = http.stream(std::move(url), {}, std::move(handlers), cancel, timeouts);
    const HttpResult result = co_await std::move(streaming);
    bodyLimit.stop();
    LiveProbe probe;
    // A stream that the body limit cut off after a status arrived still counts as an answer. Any
    // other error is a failure, even one that comes after the head, and `milliseconds` stays
    // unset.
    if (!result && !(bodyTimeUp && status > 0)) {
        probe.text = result.error().message.left(80);
        co_return probe;
    }
    probe.status = result ? result->statusCode : status;
    // Measured from the start of the call, so it includes connecting and reading the body up to
    // its limit, not just the wait for the head.
    probe.milliseconds = stopwatch.elapsed();
    probe.text = u"HTTP "_s + QString::number(probe.status);
    co_return probe;
}

std::pair<LiveProbeTarget, LiveProbeTarget> liveCheckPortals(const QString &searchHost, const QString &qqHost)
{
    return { { u"百度"_s, QUrl(u"https://"_s + searchHost + u'/') }, { u"QQ"_s, QUrl(u"https://"_s + qqHost + u'/') } };
}

QCoro::Task<LiveCheckResult> runLiveChecks(LiveCheckProbes probes, QStringList keyNodes, bool connected)
{
    LiveCheckResult result;
    QString text = u"--- 现场检测(上传时实测) ---\n"_s;
    // Started together, then read in list order.
    std::vector<QCoro::Task<std::optional<qint64>>> delays;
    for (const QString &node : std::as_const(keyNodes))
        delays.push_back(probes.nodeDelay(node));
    for (qsizetype i = 0; i < keyNodes.size(); ++i) {
        // Results are paired with names by index: delays[i] belongs to keyNodes[i], whichever test
        // finishes first.
        auto &waiting = delays[static_cast<size_t>(i)];
        const std::optional<qint64> delay = co_await std::move(waiting);
        // A delay of zero or less counts as failed, just like no value.
        if (delay && *delay > 0) {
            ++result.keyNodesPassed;
            text += u"  节点 "_s + keyNodes.at(i) + u": "_s + QString::number(*delay) + u"ms ✅\n"_s;
        } else {
            text += u"  节点 "_s + keyNodes.at(i) + u": 超时 / 失败 ❌\n"_s;
        }
    }
    result.keyNodesTested = static_cast<int>(keyNodes.size());

    // `connected` only changes this wording; the same probes run in both cases.
    const QString note = connected ? u"(已连接,经内核规则;国内站走直连)"_s : u"(未连接,直连)"_s;
    // All three are started before the first is awaited, so they overlap and the wait is about
    // that of the slowest.
    auto probingA = probes.probe(probes.domesticA.url);
    auto probingB = probes.probe(probes.domesticB.url);
    auto probingP = probes.probe(probes.panel);
    const LiveProbe a = co_await std::move(probingA);
    const LiveProbe b = co_await std::move(probingB);
    const LiveProbe p = co_await std::move(probingP);
    // Decides by the presence of a time, not by the status: an HTTP 500 is shown as an answer,
    // while a failed probe shows its error text.
    const auto describe = [](const LiveProbe &probe) {
        return probe.milliseconds
            ? QString(u"收到响应 "_s + QString::number(*probe.milliseconds) + u"ms · "_s + probe.text)
            : QString(u"无响应("_s + probe.text + u")"_s);
    };
    text += u"  国内网站"_s + note + u": "_s + probes.domesticA.label + u' ' + describe(a) + u" · "_s
        + probes.domesticB.label + u' ' + describe(b) + u'\n';
    text += u"  美沃面板"_s + note + u": "_s + describe(p) + u'\n';
    // One answering site is enough to call domestic sites reachable, with any status code. The
    // panel is judged more strictly and must return exactly 200.
    result.domesticReachable = a.milliseconds || b.milliseconds;
    result.panelHealthy = p.status == 200;
    // Only one warning is given, the broadest first. The panel is singled out only when a domestic
    // site did answer, since otherwise its silence tells nothing about the panel itself.
    if (!result.domesticReachable) {
        text += u"  ⚠️ 本次探测**没收到国内站嘅任何响应**"_s + note + u"。\n"_s;
        text
            += u"     这只能说明「这一次探测没拿到响应」,不能据此断定是本地网络 / 其他 VPN 的问题 —— 要连同上面的失败连接汇总、本机诊断一齐看才下结论。\n"_s;
    } else if (!p.milliseconds) {
        text
            += u"  ⚠️ 国内站有响应,但**美沃面板没响应** —— 只说明面板入口这次不通,不能断定节点坏。\n"_s;
    } else if (p.status != 200) {
        text += u"  ⚠️ 美沃面板**有响应但状态码不是 200**(收到 "_s + p.text
            + u")—— 网络是通的,但业务不算正常,唔可以当「面板健康」。\n"_s;
    }
    result.text = text;
    co_return result;
}

// Groups failed dials by host, chain, reason and entry. The heading speaks of 48 hours, but
// nothing is filtered by time here: the caller must pass lines from that period, oldest first, as
// the last one seen sets the time shown.
FailureSummary buildFailureSummary(const QStringList &issueLines)
{
    // From "[TCP] dial A (match B) src --> example.com:443 error: text" it takes A as the chain
    // (group 2), example.com as the host (5) and the text as the error (7). The match part is
    // optional, and lines of another form are skipped.
    static const QRegularExpression dial(
        uR"re(\[(TCP|UDP)\] dial (.+?)(?: \(match (.+?)\))? (\S+) --> (\S+?):(\d+) error: (.+)$)re"_s);
    // An error that opens with host:port and a space names the node's entry, as in
    // "example.com:443 connect error"; otherwise the entry is shown as "-".
    static const QRegularExpression entryPattern(u"^([A-Za-z0-9.\\-]+:\\d+) "_s);
    struct Combination
    {
        QString host;
        QString chain;
        QString reason;
        QString entry;
        int count = 0;
        QString lastTime;
    };
    QList<Combination> combinations;
    QHash<QString, qsizetype> index;
    int counted = 0;
    int cancelled = 0;
    for (const QString &line : issueLines) {
        const QRegularExpressionMatch match = dial.match(line);
        if (!match.hasMatch())
            continue;
        // Includes cancelled dials, and the heading shows this number. `failures` at the end
        // leaves them out, so the two can differ.
        ++counted;
        const QString error = match.captured(7);
        const QRegularExpressionMatch entryMatch = entryPattern.match(error);
        const QString entry = entryMatch.hasMatch() ? entryMatch.captured(1) : u"-"_s;
        const QString reason = DiagReport::failureReason(error);
        if (reason == u"被取消"_s) {
            ++cancelled;
            continue;
        }
        const QString host = match.captured(5);
        const QString chain = match.captured(2);
        // The separator keeps different fields from joining into the same key, as "ab" + "c" and
        // "a" + "bc" would without one.
        const QString key = host + u'\x1f' + chain + u'\x1f' + reason + u'\x1f' + entry;
        // The index maps a key to a position in `combinations`. That holds while the list only
        // grows; after the sort below the positions are no longer valid.
        qsizetype at = index.value(key, -1);
        if (at < 0) {
            at = combinations.size();
            index.insert(key, at);
            combinations.append({ host, chain, reason, entry, 0, {} });
        }
        Combination &combination = combinations[at];
        ++combination.count;
        // For a line that opens with "YYYY-MM-DD HH:MM" this keeps "MM-DD HH:MM". It needs 5 + 11
        // = 16 characters; a shorter line clears the time.
        combination.lastTime = line.size() >= 16 ? line.mid(5, 11) : QString();
    }
    // The stable sort leaves equal counts in order of first appearance, so the same log gives the
    // same report. The first item is then the most frequent one, used for the summary below.
    std::stable_sort(combinations.begin(), combinations.end(),
        [](const Combination &a, const Combination &b) { return a.count > b.count; });
    FailureSummary summary;
    QString text
        = u"--- 失败连接汇总(近 48 小时,共 %1 次;域名 ← 分组 · 原因 × 次数 · 节点入口 · 最后一次) ---\n"_s.arg(counted);
    // Lists at most 20 rows; with 23 combinations, the line after the loop mentions the other 3.
    for (qsizetype i = 0; i < std::min<qsizetype>(20, combinations.size()); ++i) {
        const Combination &c = combinations.at(i);
        text += u"  "_s + c.host + u" ← "_s + c.chain + u" · "_s + c.reason + u" ×"_s + QString::number(c.count)
            + u" · 入口 "_s + c.entry + u" · "_s + c.lastTime + u'\n';
    }
    if (combinations.size() > 20)
        text += u"  …另有 %1 种组合\n"_s.arg(combinations.size() - 20);
    // True with no dials at all and also when all of them were cancelled, which the next line then
    // explains.
    if (counted == cancelled)
        text += u"  (无)\n"_s;
    if (cancelled > 0)
        text += u"  另有 %1 次「被取消」(切换线路 / 测速时主动取消,一般不是故障)\n"_s.arg(cancelled);
    summary.text = text;
    summary.failures = counted - cancelled;
    if (!combinations.isEmpty())
        summary.mostFrequent = combinations.first().host + u' ' + combinations.first().reason;
    return summary;
}

// Keeps one sample line per kind of event, the last one seen, plus the last fetch log entry, so a
// long log shrinks to at most six short lines.
QStringList buildSupportKeyEvents(const QStringList &issueLines, const QStringList &fetchLog)
{
    struct EventClass
    {
        QRegularExpression pattern;
        std::optional<QString> line;
        int filledAt = -1;
    };
    const auto caseless = QRegularExpression::CaseInsensitiveOption;
    // Tried from top to bottom. The GROUPS-EMPTY tag has two classes, so that a "confirm groups"
    // line does not replace the line that names an earlier failing step. These two patterns are
    // case-sensitive, the others are not.
    EventClass classes[] = {
        { QRegularExpression(u"\\[(?:TUN|VPN|CORE)-DIAG\\]"_s, caseless), {}, -1 },
        { QRegularExpression(u"\\[PROXY-DIAG\\]"_s, caseless), {}, -1 },
        { QRegularExpression(
              u"\\[GROUPS-EMPTY\\] (?:apply config|prepare config|request admin|read groups|restart):"_s),
            {}, -1 },
        { QRegularExpression(u"\\[GROUPS-EMPTY\\] confirm groups:"_s), {}, -1 },
        { QRegularExpression(u"\\[(?:SUBSCRIPTION|PROFILE|AUTH)-DIAG\\]"_s, caseless), {}, -1 },
    };
    int filled = 0;
    for (const QString &raw : issueLines) {
        // Redaction sees the whole entry before it is shortened, because a secret cut in half
        // might no longer match its pattern.
        const QString line = firstPhysicalLine(redactSecrets(raw));
        for (EventClass &eventClass : classes) {
            if (!eventClass.pattern.match(line).hasMatch())
                continue;
            // Later matches overwrite earlier ones, so the sample is the latest when the lines
            // come in time order.
            eventClass.line = DiagReport::cutUtf8(line, DiagReport::eventSampleLimit);
            if (eventClass.filledAt < 0)
                eventClass.filledAt = filled++;
            // A line counts for the first class it matches and cannot fill two of them.
            break;
        }
    }
    QStringList result;
    for (int order = 0; order < filled; ++order) {
        for (const EventClass &eventClass : classes) {
            if (eventClass.filledAt == order && eventClass.line)
                result.append(*eventClass.line);
        }
    }
    if (!fetchLog.isEmpty())
        result.append(
            DiagReport::cutUtf8(firstPhysicalLine(redactSecrets(fetchLog.last())), DiagReport::eventSampleLimit));
    // Sorts as plain text, which is time order only if the lines open with timestamps in one
    // sortable format.
    result.sort();
    return result;
}

// Joins the findings into one line. A check that was not made leaves its optional empty or its
// count at zero and is left out, so a missing part does not mean a good result.
QString buildFeedbackSummary(const FeedbackSummaryInput &in)
{
    QStringList parts;
    parts.append(in.connected ? u"已连接"_s : u"未连接"_s);
    parts.append(in.tunActive ? u"TUN"_s : u"系统代理"_s);
    // Both numbers are needed for the ratio; the unknown count is shown only along with it.
    if (in.badGroups && in.totalGroups) {
        QString part = u"分组异常 %1/%2"_s.arg(*in.badGroups).arg(*in.totalGroups);
        if (in.unknownGroups > 0)
            part += u" · 未测/未知 %1"_s.arg(in.unknownGroups);
        parts.append(part);
    }
    if (in.manualPins > 0)
        parts.append(u"手动钉死 %1 组"_s.arg(in.manualPins));
    if (in.keyNodesTested > 0)
        parts.append(u"关键节点现测 %1/%2 通"_s.arg(in.keyNodesPassed).arg(in.keyNodesTested));
    if (in.domesticReachable)
        parts.append(u"国内站"_s + (*in.domesticReachable ? u"有响应"_s : u"无响应"_s));
    if (in.panelHealthy)
        parts.append(u"面板 API "_s + (*in.panelHealthy ? u"正常(200)"_s : u"异常"_s));
    // Always added, even with 0 failures, unlike the optional parts around it.
    QString failures = u"近48h失败连接 %1 次"_s.arg(in.failureCount);
    if (in.mostFrequentFailure)
        failures += u"(最多: "_s + *in.mostFrequentFailure + u")"_s;
    parts.append(failures);
    if (!in.otherProxyApps.isEmpty())
        parts.append(u"⚠️其他代理在运行: "_s + in.otherProxyApps.join(u"、"_s));
    if (in.systemProxyTaken && in.systemProxyFinding)
        parts.append(u"⚠️系统代理: "_s + *in.systemProxyFinding);
    if (in.proxyEnvironment)
        parts.append(u"⚠️有代理环境变量"_s);
    return parts.join(u" · "_s);
}

// The user's text is served first, up to its own limit, and the diagnostics get what is left of
// the message. `overhead` is the size in bytes of everything the template adds around the two.
FittedFeedback fitFeedbackMessage(const QString &userText, const QString &diagnostics, qsizetype overhead)
{
    const QString marker = QString::fromUtf8(DiagReport::cutMarker);
    const qsizetype markerSize = DiagReport::utf8Size(marker);
    FittedFeedback fitted { userText, diagnostics, false };
    if (DiagReport::utf8Size(userText) > DiagReport::userTextLimit) {
        // Room for the marker is taken off first, so text and marker together stay within the
        // limit.
        fitted.userText = DiagReport::cutUtf8(userText, DiagReport::userTextLimit - markerSize) + marker;
        fitted.truncated = true;
    }
    const qsizetype budget = DiagReport::messageLimit - overhead - DiagReport::utf8Size(fitted.userText);
    if (DiagReport::utf8Size(diagnostics) > budget) {
        // With a budget of 100 bytes and a marker of 20, 80 bytes of diagnostics are kept. A
        // budget no larger than the marker gets plain text without one, and a zero or negative
        // budget gives an empty string.
        fitted.diagnostics = budget > markerSize ? DiagReport::cutUtf8(diagnostics, budget - markerSize) + marker
                                                 : DiagReport::cutUtf8(diagnostics, budget);
        fitted.truncated = true;
    }
    return fitted;
}

FeedbackEnvelope buildFeedbackEnvelope(const QString &userText, const QString &diagnostics, const QString &subject,
    const std::function<QString(const QString &, const QString &)> &bodyTemplate)
{
    // Filling the template with two empty strings measures its fixed part. This holds only if the
    // template adds the same text whatever it is given.
    const qsizetype overhead = DiagReport::utf8Size(bodyTemplate(QString(), QString()));
    // Redacts before fitting, so the budget is worked out on the text as it will be sent and a cut
    // cannot split a secret before the patterns see it.
    const FittedFeedback fitted = fitFeedbackMessage(redactSecrets(userText), redactSecrets(diagnostics), overhead);
    FeedbackEnvelope envelope;
    // Redacts once more as a whole, since the template adds text of its own and joins the parts.
    envelope.body = redactSecrets(bodyTemplate(fitted.userText, fitted.diagnostics));
    envelope.subject = redactSecrets(subject);
    envelope.truncated = fitted.truncated;
    // The last redaction may lengthen the text ("pw=a" becomes "pw=***"):
    // the body is measured again and cut on a character boundary.
    if (DiagReport::utf8Size(envelope.body) > DiagReport::messageLimit) {
        const QString marker = QString::fromUtf8(DiagReport::cutMarker);
        // This cut takes from the end of the finished body, so the template's closing text goes
        // first and the user's text is kept if it comes earlier.
        envelope.body
            = DiagReport::cutUtf8(envelope.body, DiagReport::messageLimit - DiagReport::utf8Size(marker)) + marker;
        envelope.truncated = true;
    }
    return envelope;
}
