#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimeZone>

#include "RunTask.h"
#include "melvora/MelvoraDiagReport.h"
#include "melvora/MelvoraFeedbackReport.h"

using namespace Qt::StringLiterals;
using ::testing::HasSubstr;
using ::testing::Not;

namespace
{
    QString dialLine(int n)
    {
        return u"2025-03-07 10:%1:00 [warning] [TCP] dial 总开关 (match RuleSet/x) 127.0.0.1:5000 --> a.example:443 "
               u"error: 1.2.3.4:443 connect failed: i/o timeout"_s.arg(n % 60, 2, 10, QLatin1Char('0'));
    }

    Log log(QString payload, LogLevel level = LogLevel::info)
    {
        return Log { level, std::move(payload), u"2025-03-07 10:00:00"_s };
    }

    struct Calls
    {
        QList<QStringList> liveNodes;
        QList<bool> liveConnected;
    };

    FeedbackReportSources sources(bool connected, Calls &calls)
    {
        FeedbackReportSources s;
        s.versionLine = []() -> tl::expected<QString, QString> { return u"Version: 1.0+7"_s; };
        s.appVersion = u"1.0"_s;
        s.osVersion = u"14.5"_s;
        s.device = []() -> tl::expected<QString, QString> { return tl::make_unexpected(u"no model"_s); };
        s.now = QDateTime(QDate(2025, 3, 7), QTime(10, 0), QTimeZone(8 * 3600));
        s.runFlags = [connected]() -> tl::expected<FeedbackReportSources::RunFlags, QString> {
            return FeedbackReportSources::RunFlags { false, true, connected };
        };
        s.snapshot
            = []() -> tl::expected<QString, QString> { return u"==== 环境快照 / Snapshot ====\ntoken=abc123"_s; };
        s.otherProxyProcesses = []() -> QCoro::Task<tl::expected<QStringList, QString>> { co_return QStringList(); };
        s.proxyEnvVars = []() -> QCoro::Task<tl::expected<QStringList, QString>> {
            co_return QStringList { u"HTTPS_PROXY=http://u:secret@127.0.0.1:8080"_s };
        };
        s.groupReport = []() -> QCoro::Task<tl::expected<GroupStatusReport, QString>> {
            GroupStatusReport report;
            report.text = u"--- 全部分组状态 ---"_s;
            report.groups = 5;
            report.bad = 2;
            report.unknown = 1;
            report.keyNodes = { u"n1"_s, u"n2"_s };
            co_return report;
        };
        s.liveChecks = [&calls](QStringList nodes, bool live) -> QCoro::Task<tl::expected<LiveCheckResult, QString>> {
            calls.liveNodes.append(nodes);
            calls.liveConnected.append(live);
            LiveCheckResult result;
            result.text = u"--- 现场检测 ---"_s;
            result.domesticReachable = false;
            co_return result;
        };
        s.diagnose = [](bool) -> QCoro::Task<tl::expected<LocalDiagnosis, QString>> {
            LocalDiagnosis diagnosis;
            diagnosis.verdict = u"正常"_s;
            diagnosis.items = { DiagItem { u"System proxy"_s, u"on"_s, u"hint"_s, DiagLevel::ok } };
            co_return diagnosis;
        };
        s.systemProxyTitle = u"System proxy"_s;
        s.fetchLog = { u"10:00 ok"_s };
        s.recentLogsHeader = u"--- recent logs ---"_s;
        return s;
    }

    TEST(FeedbackReport, NotConnectedSkipsGroupsAndProbesNoNodes)
    {
        Calls calls;
        const FeedbackReport report = runTask(collectFeedbackReport(sources(false, calls)));
        EXPECT_THAT(report.body.toStdString(), HasSubstr("--- 全部分组状态: 未连接,跳过 ---"));
        ASSERT_EQ(calls.liveNodes.size(), 1);
        EXPECT_TRUE(calls.liveNodes.first().isEmpty());
        EXPECT_FALSE(calls.liveConnected.first());
        EXPECT_EQ(report.subject, u"App 日志 · macos 1.0 · 未连接 · 国内站无响应"_s);
        // The summary leads, then the environment, in order; guarded pieces
        // that fail leave no trace.
        EXPECT_TRUE(report.body.startsWith(u"【摘要】未连接"_s));
        EXPECT_THAT(report.body.toStdString(), HasSubstr("Version: 1.0+7\n系统: macos 14.5\n采集开始: "));
        EXPECT_THAT(report.body.toStdString(), Not(HasSubstr("设备: ")));
        EXPECT_THAT(report.body.toStdString(), HasSubstr(" · UTC偏移分钟=480\n"));
        EXPECT_THAT(report.body.toStdString(),
            HasSubstr("配置与运行标志（实际接管见本机诊断）: TUN=false · 系统代理偏好=true"));
        EXPECT_THAT(report.body.toStdString(), HasSubstr("  正在运行的其他代理软件: 无"));
        EXPECT_THAT(report.body.toStdString(), Not(HasSubstr("secret")));
        EXPECT_THAT(report.body.toStdString(), Not(HasSubstr("abc123")));
        EXPECT_THAT(report.body.toStdString(), HasSubstr("--- 本机诊断: 正常 ---\n  [ok] System proxy: on · hint"));
        EXPECT_THAT(report.body.toStdString(), HasSubstr("--- 订阅拉取记录(本次运行,最近 1 次) ---\n  10:00 ok"));
    }

    TEST(FeedbackReport, SubjectVariants)
    {
        Calls calls;
        FeedbackReportSources connected = sources(true, calls);
        for (int i = 0; i < 3; ++i)
            connected.issueLines.append(dialLine(i));
        const FeedbackReport report = runTask(collectFeedbackReport(connected));
        EXPECT_EQ(report.subject, u"App 日志 · macos 1.0 · 异常 2/5 · 未测 1 · 失败 3 · 国内站无响应"_s);
        ASSERT_EQ(calls.liveNodes.size(), 1);
        EXPECT_EQ(calls.liveNodes.first(), (QStringList { u"n1"_s, u"n2"_s }));

        FeedbackReportSources failing = sources(true, calls);
        failing.groupReport = []() -> QCoro::Task<tl::expected<GroupStatusReport, QString>> {
            co_return tl::make_unexpected(u"core gone"_s);
        };
        failing.liveChecks = [](QStringList, bool) -> QCoro::Task<tl::expected<LiveCheckResult, QString>> {
            LiveCheckResult result;
            result.domesticReachable = true;
            co_return result;
        };
        const FeedbackReport plain = runTask(collectFeedbackReport(failing));
        EXPECT_EQ(plain.subject, u"App 日志 · macos 1.0 · 已连接"_s);
        EXPECT_THAT(plain.body.toStdString(), HasSubstr("--- 全部分组状态: 读取失败 core gone ---"));
    }

    TEST(FeedbackReport, NewestIssueLinesAndRepeatCollapse)
    {
        Calls calls;
        FeedbackReportSources s = sources(false, calls);
        for (int i = 0; i < 200; ++i)
            s.issueLines.append(u"2025-03-07 09:00:00 [warning] issue %1"_s.arg(i));
        s.logs = { log(u"same"_s), log(u"same"_s), log(u"same"_s), log(u"other"_s, LogLevel::error) };
        const FeedbackReport report = runTask(collectFeedbackReport(s));
        EXPECT_THAT(report.body.toStdString(),
            HasSubstr("--- 警告/错误(近 48 小时最近 150 条,共 200 条) ---\n"
                      "2025-03-07 09:00:00 [warning] issue 50\n"));
        EXPECT_THAT(report.body.toStdString(), Not(HasSubstr("issue 49\n")));
        EXPECT_TRUE(report.body.endsWith(u"--- recent logs ---\n"
                                         u"2025-03-07 10:00:00 [info] same\n"
                                         u"  (上一条重复 2 次)\n"
                                         u"2025-03-07 10:00:00 [error] other"_s));
    }

    TEST(FeedbackReport, LogLinesKeepWithinLineAndByteBudget)
    {
        QStringList many;
        for (int i = 0; i < 3000; ++i)
            many.append(u"line %1"_s.arg(i));
        const QStringList taken = newestWithin(many, FeedbackReportLimits::logLines, 1000000);
        EXPECT_EQ(taken.size(), 2000);
        EXPECT_EQ(taken.first(), u"line 1000"_s);
        EXPECT_EQ(taken.last(), u"line 2999"_s);

        // Each costs its UTF-8 size plus one.
        const QStringList wide(10, QString(9, QChar(0x4E2D)));
        EXPECT_EQ(newestWithin(wide, 2000, 28 * 3).size(), 3);
        EXPECT_EQ(newestWithin(wide, 2000, 28 * 3 - 1).size(), 2);

        // In the whole report the logs fit 50,000 bytes less what came before.
        Calls calls;
        FeedbackReportSources s = sources(false, calls);
        for (int i = 0; i < 3000; ++i)
            s.logs.append(log(u"payload %1 "_s.arg(i) + QString(40, u'x')));
        const FeedbackReport report = runTask(collectFeedbackReport(s));
        const qsizetype header = report.body.indexOf(u"--- recent logs ---"_s);
        ASSERT_GT(header, 0);
        const qsizetype before = DiagReport::utf8Size(report.body.left(header - 1));
        const qsizetype logs = DiagReport::utf8Size(report.body.mid(header));
        EXPECT_LE(before + logs, FeedbackReportLimits::logBudget);
        EXPECT_GT(before + logs, FeedbackReportLimits::logBudget - 200);
        EXPECT_THAT(report.body.toStdString(), HasSubstr("payload 2999"));
        EXPECT_THAT(report.body.toStdString(), Not(HasSubstr("payload 0 ")));
    }

    TEST(FeedbackReport, BodyIsCutOnACharacterBoundary)
    {
        const QString marker = QString::fromUtf8(FeedbackReportLimits::bodyCutMarker);
        const QString small(100, u'a');
        EXPECT_EQ(capReportBody(small), small);
        const QString exact(FeedbackReportLimits::bodyLimit, u'a');
        EXPECT_EQ(capReportBody(exact), exact);
        // 3-byte characters: 55,744 is not a multiple of 3, the cut falls before.
        const QString wide(20000, QChar(0x4E2D));
        const QString cut = capReportBody(wide);
        ASSERT_TRUE(cut.endsWith(marker));
        const QString kept = cut.chopped(marker.size());
        EXPECT_EQ(kept.size(), 18581);
        EXPECT_EQ(DiagReport::utf8Size(kept), 55743);
        EXPECT_FALSE(kept.contains(QChar::ReplacementCharacter));
    }

    TEST(FeedbackReport, SystemLinesNameTheMachineTheClientRunsOn)
    {
        // A Linux machine: its own name and version, no "Mac", the network
        // kinds it has, and the time zone by its name.
        Calls calls;
        FeedbackReportSources s = sources(false, calls);
        s.platform = u"linux"_s;
        s.osVersion = u"Debian GNU/Linux 12 (bookworm)"_s;
        s.device = []() -> tl::expected<QString, QString> {
            return feedbackDeviceText(QString(), u"x86_64"_s, u"Linux"_s, u"6.1.0-18-amd64"_s);
        };
        s.networkKinds = []() -> tl::expected<QStringList, QString> { return QStringList { u"wifi"_s, u"vpn"_s }; };
        s.now = QDateTime(QDate(2025, 3, 7), QTime(10, 0), QTimeZone("Asia/Shanghai"));
        const FeedbackReport report = runTask(collectFeedbackReport(s));
        const std::string body = report.body.toStdString();
        EXPECT_THAT(
            body, HasSubstr("\n系统: linux Debian GNU/Linux 12 (bookworm)\n设备: x86_64 Linux 6.1.0-18-amd64\n"));
        EXPECT_THAT(body, HasSubstr("\n网络类型: wifi+vpn\n时区: Asia/Shanghai (UTC+8)\n"));
        EXPECT_THAT(body, Not(HasSubstr("Mac")));
        EXPECT_TRUE(report.subject.startsWith(u"App 日志 · linux 1.0 · "_s)) << report.subject.toStdString();
    }

    TEST(FeedbackReport, DeviceAndTimeZoneTexts)
    {
        EXPECT_EQ(feedbackDeviceText(u"MacBookPro18,3"_s, u"arm64"_s, u"macOS"_s, u"23.5.0"_s),
            u"MacBookPro18,3 arm64 macOS 23.5.0"_s);
        EXPECT_EQ(feedbackDeviceText(u" "_s, u"x86_64"_s, u"Linux"_s, u"6.1"_s), u"x86_64 Linux 6.1"_s);
        // West of Greenwich, and a zone known only by its offset.
        EXPECT_EQ(feedbackTimeZoneText(QDateTime(QDate(2025, 1, 7), QTime(10, 0), QTimeZone("America/New_York"))),
            u"America/New_York (UTC-5)"_s);
        EXPECT_EQ(feedbackTimeZoneText(QDateTime(QDate(2025, 1, 7), QTime(10, 0), QTimeZone(0))), u"UTC (UTC+0)"_s);
    }
}
