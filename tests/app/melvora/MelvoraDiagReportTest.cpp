/*
 * Checks the texts and counts of the diagnostic report against fixed inputs. Hand-built proxy maps
 * feed the group status, made-up log lines feed the failure summary and key events, and their
 * figures end up in a one-line feedback summary. Further tests hold the feedback message to its
 * byte limits, also after secrets are masked. The live checks run first with canned probe results
 * and then, for a single probe, against a local HTTP server. Most expected strings are matched as
 * fragments, so wording, spacing and line breaks in them are part of the contract.
 */
#include "melvora/MelvoraDiagReport.h"

#include "Loopback.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "network/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace
{
    // A fixed UTC instant, so that the ages in the report come out exact.
    const QDateTime reportNow = QDateTime(QDate(2025, 3, 7), QTime(12, 0, 0), Qt::UTC);

    // Gives a history of one sample. history(123, 100) is a delay of 123 taken at
    // 2025-03-07T11:58:20.000000000Z, 100 seconds before reportNow.
    Json history(qint64 delay, qint64 secondsAgo)
    {
        Json entry = Json::object();
        entry["delay"] = delay;
        // The core writes nanoseconds.
        entry["time"] = reportNow.addSecs(-secondsAgo).toString(Qt::ISODate).replace(u"Z"_s, u".000000000Z"_s);
        return Json::array({ entry });
    }

    // A null choice leaves "now" out altogether, which is how a group without a selection is set
    // up.
    Json group(const char *type, const char *choice)
    {
        Json object = Json::object();
        object["type"] = type;
        if (choice)
            object["now"] = choice;
        return object;
    }

    // `all` lists the group names separately from the map; left empty, the report has only the map
    // to go by.
    ProxiesData proxies(Json map, QStringList all = {})
    {
        ProxiesData data;
        data.proxies = Shared<Json>(std::move(map));
        data.all = SharedTextList(std::move(all));
        return data;
    }

    TEST(GroupStatusReport, ChainsHealthAgesAndSkippedGroups)
    {
        Json map = Json::object();
        map["总开关"] = group("Selector", "自动选择");
        map["自动选择"] = group("URLTest", "HK 01");
        map["HK 01"] = Json::object({ { "type", "Vmess" }, { "alive", true }, { "history", history(123, 100) } });
        map["GLOBAL"] = group("Selector", "总开关");
        map["Hidden"] = group("Selector", "HK 01");
        map["Hidden"]["hidden"] = true;
        map["空组"] = group("Selector", nullptr);
        map["AI"] = group("Selector", "全部节点·手动");
        map["全部节点·手动"] = group("Selector", "JP 02");
        map["JP 02"] = Json::object({ { "type", "Trojan" }, { "alive", false }, { "history", history(0, 31 * 60) } });
        map["A"] = group("Selector", "B");
        map["B"] = group("Selector", "A");
        // Of the six names listed, GLOBAL and the hidden group are skipped, leaving four. AI is
        // bad because JP 02 is not alive; 空组 has no choice and A runs in a circle, so both are
        // unknown. 自动选择, 全部节点·手动 and B are in the map but not in the list, so they appear only as
        // links in a chain.
        const GroupStatusReport report = buildGroupStatusReport(
            proxies(map, { u"GLOBAL"_s, u"总开关"_s, u"Hidden"_s, u"空组"_s, u"AI"_s, u"A"_s }), reportNow);
        EXPECT_EQ(report.groups, 4);
        EXPECT_EQ(report.bad, 1);
        EXPECT_EQ(report.unknown, 2);
        EXPECT_THAT(report.keyNodes, ElementsAre(u"HK 01"_s, u"JP 02"_s));
        // AI counts as pinned since it points at 全部节点·手动. 总开关 leads to a URLTest group and is not
        // pinned, and neither is A, although its choice is a Selector too.
        EXPECT_THAT(report.manualPins, ElementsAre(u"AI"_s));
        const QStringList lines = report.text.split(u'\n');
        EXPECT_TRUE(lines.at(0).contains(u"共 4 组,异常 1 组,未测/未知 2 组"_s)) << lines.at(0).toStdString();
        // 100 seconds divide down to 1 minute.
        EXPECT_THAT(report.text.toStdString(),
            HasSubstr("  ✅ 总开关 [Selector] → 自动选择 → HK 01 · 最后测速 123ms（1 分钟前）\n"));
        // A delay of 0 is shown as a timeout and not as 0ms. At 31 minutes the sample is also
        // marked as expired, yet the group still counts as bad.
        EXPECT_THAT(report.text.toStdString(),
            HasSubstr("  ❌ AI [Selector] → 全部节点·手动 → JP 02 · 最后测速 超时（31 分钟前·记录已过期）\n"));
        EXPECT_THAT(report.text.toStdString(), HasSubstr("  ❓ 空组 [Selector] →  · 最后测速 未测过\n"));
        // A cycle stops after eight steps.
        EXPECT_THAT(report.text.toStdString(),
            HasSubstr("  ❓ A [Selector] → B → A → B → A → B → A → B → A · 最后测速 未测过\n"));
        EXPECT_THAT(report.text.toStdString(), Not(HasSubstr("GLOBAL [")));
        EXPECT_THAT(report.text.toStdString(), Not(HasSubstr("Hidden")));
    }

    TEST(GroupStatusReport, AgeAndExpiryEdges)
    {
        // Negative ages, as from a clock that runs ahead, are clamped to 0. Units change late and
        // round down: 89 seconds stay seconds, 100 become 1 minute, and 90 minutes become 1 hour.
        EXPECT_EQ(DiagReport::ageText(-5), u"0 秒前"_s);
        EXPECT_EQ(DiagReport::ageText(89), u"89 秒前"_s);
        EXPECT_EQ(DiagReport::ageText(100), u"1 分钟前"_s);
        EXPECT_EQ(DiagReport::ageText(90 * 60), u"1 小时前"_s);
        EXPECT_EQ(DiagReport::ageText(48 * 3600), u"2 天前"_s);
        Json map = Json::object();
        map["G"] = group("Selector", "N");
        // Exactly 30 minutes old is still fresh: the closing bracket directly after the age shows
        // that no expiry note was added.
        map["N"] = Json::object({ { "alive", true }, { "history", history(50, 30 * 60) } });
        const QString text = buildGroupStatusReport(proxies(map), reportNow).text;
        EXPECT_THAT(text.toStdString(), HasSubstr("50ms（30 分钟前）"));
    }

    TEST(GroupStatusReport, SixKeyGroupsGiveFiveKeyNodes)
    {
        Json map = Json::object();
        const char *groups[] = { "总开关", "AI", "快线·通用", "Telegram", "YouTube", "住宅池" };
        QStringList all;
        int i = 0;
        for (const char *name : groups) {
            // Each group gets a node of its own, N0 to N5, so the five expected below come from a
            // cap and not from merging duplicates.
            const std::string node = "N" + std::to_string(i++);
            map[name] = group("Selector", node.c_str());
            map[node] = Json::object({ { "alive", true } });
            all.append(QString::fromUtf8(name));
        }
        EXPECT_EQ(buildGroupStatusReport(proxies(map, all), reportNow).keyNodes.size(), 5);
    }

    TEST(FailureSummary, ClassesCountsAndCancellations)
    {
        // Builds a dial warning as the core logs it. The rule and source address stay fixed, so
        // lines differ only in time, target host and error text.
        const auto dialLine = [](const char *time, const char *host, const char *error) {
            return QString::fromUtf8(std::string("2025-") + time
                + " [warning] [TCP] dial 总开关 (match RuleSet/x) 127.0.0.1:5000 --> " + host + ":443 error: " + error);
        };
        const QStringList lines {
            dialLine("03-07 09:00:01", "a.example", "1.2.3.4:443 connect failed: i/o timeout"),
            u"2025-03-07 09:00:02 [warning] something else"_s,
            dialLine("03-07 10:30:00", "a.example", "1.2.3.4:443 connect failed: i/o timeout"),
            dialLine("03-07 10:31:00", "b.example", "context canceled"),
            dialLine("03-07 10:32:00", "c.example", "remote error: tls: bad record MAC"),
        };
        // Four of the five lines are dial errors. The total of 4 includes the cancelled one, but
        // the failure count of 3 does not.
        const FailureSummary summary = buildFailureSummary(lines);
        EXPECT_EQ(summary.failures, 3);
        EXPECT_EQ(summary.mostFrequent, u"a.example 超时"_s);
        EXPECT_THAT(summary.text.toStdString(), HasSubstr("共 4 次"));
        // The two a.example timeouts merge into one row with the count ×2 and the later time,
        // 10:30 and not 09:00. The entry address is taken from the error text, so c.example, whose
        // error names none, shows a dash.
        EXPECT_THAT(
            summary.text.toStdString(), HasSubstr("  a.example ← 总开关 · 超时 ×2 · 入口 1.2.3.4:443 · 03-07 10:30\n"));
        EXPECT_THAT(
            summary.text.toStdString(), HasSubstr("  c.example ← 总开关 · 握手失败 ×1 · 入口 - · 03-07 10:32\n"));
        EXPECT_THAT(summary.text.toStdString(), HasSubstr("另有 1 次「被取消」"));

        const FailureSummary none = buildFailureSummary({});
        EXPECT_EQ(none.failures, 0);
        EXPECT_FALSE(none.mostFrequent);
        EXPECT_THAT(none.text.toStdString(), HasSubstr("共 0 次"));
        EXPECT_THAT(none.text.toStdString(), HasSubstr("  (无)\n"));

        const FailureSummary onlyCancelled
            = buildFailureSummary({ dialLine("03-07 10:31:00", "b.example", "context canceled") });
        EXPECT_EQ(onlyCancelled.failures, 0);
        EXPECT_THAT(onlyCancelled.text.toStdString(), HasSubstr("  (无)\n"));
        // Carries the result on into the feedback line: with only cancellations there must be no
        // most frequent failure to name there.
        FeedbackSummaryInput input;
        input.failureCount = onlyCancelled.failures;
        input.mostFrequentFailure = onlyCancelled.mostFrequent;
        EXPECT_THAT(buildFeedbackSummary(input).toStdString(), Not(HasSubstr("最多")));
    }

    TEST(FailureSummary, ReasonTable)
    {
        // Matching ignores case, as the upper-case TIMEOUT shows. Both "context" errors start
        // alike but fall into different classes, and text that fits no class ends up as 其他.
        const std::pair<const char *, const char *> cases[] = {
            { "context canceled", "被取消" },
            { "dial tcp: i/o TIMEOUT", "超时" },
            { "context deadline exceeded", "超时" },
            { "connection reset by peer", "被重置" },
            { "connect: connection refused", "被拒绝" },
            { "lookup x: no such host", "DNS 失败" },
            { "reality verification failed", "握手失败" },
            { "unexpected EOF", "连接中断(EOF)" },
            { "network is unreachable", "网络不可达" },
            { "mystery", "其他" },
        };
        for (const auto &[error, reason] : cases)
            EXPECT_EQ(DiagReport::failureReason(QString::fromUtf8(error)), QString::fromUtf8(reason)) << error;
    }

    TEST(KeyEvents, NewestSamplePerClassSortedAndRedacted)
    {
        // The two TUN-DIAG tags count as one class whatever their case, so 09:08 replaces 09:00.
        // GROUPS-EMPTY must be in upper case, so the 09:07 line does not displace the one from
        // 09:06, and its restart and confirm lines are kept as separate classes.
        const QStringList lines {
            u"2025-03-07 09:00:00 [warning] [tun-diag] first"_s,
            u"2025-03-07 09:05:00 [warning] [proxy-diag] lower-case tag\nsecond line"_s,
            u"2025-03-07 09:06:00 [warning] [GROUPS-EMPTY] restart: no"_s,
            u"2025-03-07 09:07:00 [warning] [groups-empty] restart: lower case does not count"_s,
            u"2025-03-07 09:08:00 [warning] [TUN-DIAG] newer token=abcdef"_s,
            u"2025-03-07 09:09:00 [warning] [GROUPS-EMPTY] confirm groups: core did not confirm usable routes"_s,
        };
        // The second list holds finished event lines. They are sorted in with the log samples by
        // time, which puts the 08:00 entry first.
        const QStringList events = buildSupportKeyEvents(lines, { u"2025-03-07 08:00:00 p1 成功 · 10B"_s });
        EXPECT_THAT(events,
            ElementsAre(u"2025-03-07 08:00:00 p1 成功 · 10B"_s,
                u"2025-03-07 09:05:00 [warning] [proxy-diag] lower-case tag"_s,
                u"2025-03-07 09:06:00 [warning] [GROUPS-EMPTY] restart: no"_s,
                u"2025-03-07 09:08:00 [warning] [TUN-DIAG] newer token=***"_s,
                u"2025-03-07 09:09:00 [warning] [GROUPS-EMPTY] confirm groups: core did not confirm usable routes"_s));
        // 13 bytes of tag plus 100 characters of 3 bytes make 313 bytes but only 113 characters,
        // so this fails if the limit of 240 is counted in characters.
        const QStringList long_ = buildSupportKeyEvents({ u"[PROXY-DIAG] "_s + u"界"_s.repeated(100) }, {});
        ASSERT_EQ(long_.size(), 1);
        EXPECT_LE(DiagReport::utf8Size(long_.at(0)), 240);
    }

    TEST(FeedbackSummary, PartsInOrder)
    {
        // Sets every part so that the full order and the separators are checked in one string.
        FeedbackSummaryInput in;
        in.connected = true;
        in.tunActive = true;
        in.badGroups = 1;
        in.totalGroups = 9;
        in.unknownGroups = 2;
        in.manualPins = 1;
        in.keyNodesPassed = 2;
        in.keyNodesTested = 3;
        in.domesticReachable = true;
        in.panelHealthy = false;
        in.failureCount = 4;
        in.mostFrequentFailure = u"a.example 超时"_s;
        in.otherProxyApps = { u"ClashX"_s, u"Surge"_s };
        in.systemProxyTaken = true;
        in.systemProxyFinding = u"Taken"_s;
        in.proxyEnvironment = true;
        EXPECT_EQ(buildFeedbackSummary(in),
            u"已连接 · TUN · 分组异常 1/9 · 未测/未知 2 · 手动钉死 1 组 · 关键节点现测 2/3 通 · 国内站有响应 · 面板 "
            u"API 异常 · "
            u"近48h失败连接 4 次(最多: a.example 超时) · ⚠️其他代理在运行: ClashX、Surge · ⚠️系统代理: Taken · ⚠️有代理环境变量"_s);
        // With defaults, parts without data vanish instead of reading as bad: no panel part
        // appears, while panelHealthy = false above gives API 异常. The failure count stays even at
        // 0.
        EXPECT_EQ(buildFeedbackSummary({}), u"未连接 · 系统代理 · 近48h失败连接 0 次"_s);
    }

    TEST(FeedbackFitting, UserTextLimitsAndCharacterBoundaries)
    {
        const qsizetype marker = DiagReport::utf8Size(QString::fromUtf8(DiagReport::cutMarker));
        ASSERT_EQ(marker, 28);
        // The third argument is the number of bytes the surrounding template takes. Here the user
        // text sits exactly on its limit of 4000 and passes unchanged.
        const FittedFeedback whole = fitFeedbackMessage(u"a"_s.repeated(4000), u"d"_s, 10);
        EXPECT_EQ(whole.userText.size(), 4000);
        EXPECT_FALSE(whole.truncated);
        const FittedFeedback cut = fitFeedbackMessage(u"a"_s.repeated(4001), u"d"_s, 10);
        EXPECT_EQ(DiagReport::utf8Size(cut.userText), 4000);
        // The marker counts towards the limit: 3972 letters plus 28 bytes of marker make 4000.
        EXPECT_TRUE(cut.userText.startsWith(u"a"_s.repeated(3972) + QString::fromUtf8(DiagReport::cutMarker)));
        EXPECT_TRUE(cut.truncated);
        // A CJK character (3 bytes) straddling the cut is dropped whole.
        const QString cjk = u"a"_s + u"界"_s.repeated(2000);
        const FittedFeedback boundary = fitFeedbackMessage(cjk, QString(), 0);
        // 3972 bytes remain beside the marker. After the one-byte letter, 3971 / 3 leaves room for
        // 1323 whole characters, so the result is 3998 bytes and not the full 4000.
        EXPECT_EQ(DiagReport::utf8Size(boundary.userText), 1 + 3 * 1323 + marker);
        EXPECT_FALSE(boundary.userText.contains(QChar::ReplacementCharacter));
        // The diagnostics absorb the rest of the limit.
        const FittedFeedback diag = fitFeedbackMessage(u"u"_s, u"x"_s.repeated(70000), 100);
        // Of 60000 bytes in total, the template takes 100 and the user text 1, which leaves 59899
        // for the diagnostics, marker included.
        EXPECT_EQ(DiagReport::utf8Size(diag.diagnostics), 60000 - 100 - 1);
        EXPECT_TRUE(diag.diagnostics.endsWith(QString::fromUtf8(DiagReport::cutMarker)));
        // Only 10 bytes are left, fewer than the 28 of the marker, so the text is cut without one.
        // In the next check the template alone uses up the limit, and the diagnostics come out
        // empty instead of the room going negative.
        const FittedFeedback tiny = fitFeedbackMessage(u"u"_s, u"x"_s.repeated(100), 60000 - 1 - 10);
        EXPECT_EQ(tiny.diagnostics, u"x"_s.repeated(10));
        EXPECT_EQ(fitFeedbackMessage(u"u"_s, u"x"_s, 60000).diagnostics, QString());
    }

    TEST(FeedbackEnvelope, RedactsAndRefitsAfterTheLastRedaction)
    {
        const auto bodyTemplate = [](const QString &user, const QString &diag) -> QString {
            return user + u"\n\n=== Diagnostics (attached automatically) ===\n"_s + diag;
        };
        // Secrets sit in all three inputs, the subject included, since masking the body alone
        // would still leave one in the subject.
        const FeedbackEnvelope plain
            = buildFeedbackEnvelope(u"help, password=hunter2"_s, u"token=abc"_s, u"Subject token=zzz"_s, bodyTemplate);
        EXPECT_THAT(plain.body.toStdString(), Not(HasSubstr("hunter2")));
        EXPECT_THAT(plain.body.toStdString(), Not(HasSubstr("abc")));
        EXPECT_THAT(plain.subject.toStdString(), Not(HasSubstr("zzz")));
        EXPECT_FALSE(plain.truncated);

        // Short secrets grow to "***" only when the template joins them: the
        // body is measured again after the last redaction.
        const auto joining
            = [](const QString &user, const QString &diag) -> QString { return user + u"pwd="_s + diag; };
        // Before masking the body is exactly 1 + 4 + 1 + 59994 = 60000 bytes. Turning "pwd=a" into
        // "pwd=***" adds two, so a size checked only beforehand would end at 60002.
        const FeedbackEnvelope grown = buildFeedbackEnvelope(u"x"_s, u"a"_s + u" "_s.repeated(59994), u"s"_s, joining);
        EXPECT_LE(DiagReport::utf8Size(grown.body), 60000);
        EXPECT_TRUE(grown.truncated);
    }

    TEST(LiveChecks, NodesPortalsAndPanelWarnings)
    {
        // Runs the live checks with canned answers: a and b for the two portals, p for the panel.
        const auto run = [](LiveProbe a, LiveProbe b, LiveProbe p, QStringList nodes) {
            LiveCheckProbes probes;
            probes.nodeDelay = [](QString node) -> QCoro::Task<std::optional<qint64>> {
                if (node == u"good"_s)
                    co_return 42;
                co_return std::nullopt;
            };
            probes.domesticA = { u"百度"_s, QUrl(u"https://a.example/"_s) };
            probes.domesticB = { u"QQ"_s, QUrl(u"https://b.example/"_s) };
            probes.panel = QUrl(u"https://p.example/x"_s);
            // A coroutine lambda's captures live in the lambda object and not in the coroutine
            // frame, so `probes` has to outlast the task. runTask finishes it before this function
            // returns.
            probes.probe = [a, b, p](QUrl url) -> QCoro::Task<LiveProbe> {
                co_return url.host() == u"a.example"_s ? a : url.host() == u"b.example"_s ? b : p;
            };
            return runTask(runLiveChecks(probes, nodes, true));
        };
        const LiveProbe answered { 12, 200, u"HTTP 200"_s };
        const LiveProbe silent { std::nullopt, 0, u"timeout"_s };
        // One answering portal is enough to count the domestic side as reachable, and a failed
        // node lowers the passed count without raising a warning.
        const LiveCheckResult ok = run(answered, silent, answered, { u"good"_s, u"bad"_s });
        EXPECT_TRUE(ok.domesticReachable);
        EXPECT_TRUE(ok.panelHealthy);
        EXPECT_EQ(ok.keyNodesPassed, 1);
        EXPECT_EQ(ok.keyNodesTested, 2);
        EXPECT_THAT(ok.text.toStdString(), HasSubstr("  节点 good: 42ms ✅\n  节点 bad: 超时 / 失败 ❌\n"));
        EXPECT_THAT(ok.text.toStdString(), HasSubstr("百度 收到响应 12ms · HTTP 200 · QQ 无响应(timeout)"));
        EXPECT_THAT(ok.text.toStdString(), Not(HasSubstr("⚠️")));

        // With both portals silent, only that is reported; the panel's silence is warned about
        // only when a portal did answer, as in the run after this one.
        const LiveCheckResult nothing = run(silent, silent, silent, {});
        EXPECT_THAT(nothing.text.toStdString(), HasSubstr("没收到国内站嘅任何响应"));
        EXPECT_THAT(nothing.text.toStdString(), Not(HasSubstr("美沃面板没响应")));
        EXPECT_THAT(run(answered, silent, silent, {}).text.toStdString(), HasSubstr("美沃面板没响应"));
        // The panel did answer, but only status 200 counts as healthy, so the warning names the
        // status instead of a missing response.
        const LiveCheckResult status = run(answered, answered, LiveProbe { 5, 502, u"HTTP 502"_s }, {});
        EXPECT_FALSE(status.panelHealthy);
        EXPECT_THAT(status.text.toStdString(), HasSubstr("状态码不是 200**(收到 HTTP 502)"));
    }

    TEST(LiveChecks, EachPortalLineNamesTheHostItProbes)
    {
        const auto [search, qq] = liveCheckPortals(u"search.test"_s, u"qq.test"_s);
        // Compares label and URL together, so swapping the two hosts would be noticed.
        EXPECT_EQ(search, (LiveProbeTarget { u"百度"_s, QUrl(u"https://search.test/"_s) }));
        EXPECT_EQ(qq, (LiveProbeTarget { u"QQ"_s, QUrl(u"https://qq.test/"_s) }));
    }

    TEST(LiveChecks, AProbeMeasuresTheAnswerWhateverItsSizeAndSpeed)
    {
        TestHttpServer server;
        server.route(u"/large"_s, TestHttpResponse::ok(QByteArray(3 * 1024 * 1024, 'x')));
        // A body that never ends: the probe stops reading at its limit.
        server.route(u"/endless"_s, TestHttpResponse::ok(QByteArray(4096, 'y')).flooding());
        server.route(u"/missing"_s, TestHttpResponse::withStatus(404, "gone"));
        server.route(u"/silent"_s, TestHttpResponse::hanging());
        // Supplies a loopback port for the case where nothing accepts the connection.
        const Loopback::ClosedPort closed;
        const LiveProbeLimits limits { std::chrono::milliseconds(2000), std::chrono::milliseconds(2000),
            std::chrono::milliseconds(400), std::chrono::milliseconds(300) };
        HttpClient http;
        struct Case
        {
            const char *name;
            QUrl url;
            bool answered;
            int status;
        };
        // Answered means that a response arrived, whatever its status: 404 still has a time. The
        // failing cases have no time and status 0.
        const Case cases[] = {
            { "a page of 3 MiB", server.url(u"/large"_s), true, 200 },
            { "a body still arriving at the limit", server.url(u"/endless"_s), true, 200 },
            { "another status", server.url(u"/missing"_s), true, 404 },
            { "no answer in time", server.url(u"/silent"_s), false, 0 },
            { "nothing listening", QUrl(u"http://127.0.0.1:%1/"_s.arg(closed.port())), false, 0 },
        };
        for (const Case &c : cases) {
            const LiveProbe probe = runTask(probeReachability(http, c.url, limits));
            EXPECT_EQ(probe.milliseconds.has_value(), c.answered) << c.name << ": " << probe.text.toStdString();
            EXPECT_EQ(probe.status, c.status) << c.name;
            if (c.answered) {
                EXPECT_EQ(probe.text, u"HTTP "_s + QString::number(c.status)) << c.name;
            } else {
                // The error's own words, never a bare "error".
                EXPECT_FALSE(probe.text.isEmpty()) << c.name;
                EXPECT_NE(probe.text, u"error"_s) << c.name;
                EXPECT_LE(probe.text.size(), 80) << c.name;
            }
        }
    }
}
