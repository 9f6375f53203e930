// The report-an-issue sheet in the composition: where each piece of the
// support report is read from.

#include "ClientRuntimeFeedback.h"

#include <QDateTime>
#include <QSysInfo>

#include "actions/GlobalState.h"
#include "core/CoreController.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraDetection.h"
#include "melvora/MelvoraDiagReport.h"
#include "melvora/MelvoraDiagnosis.h"
#include "melvora/MelvoraFeedbackReport.h"
#include "melvora/MelvoraIssueLog.h"
#include "network/HttpClient.h"
#include "providers/ConnectionState.h"
#include "providers/LogExport.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "system/System.h"
#include "views/tools/MelvoraFeedbackSheet.h"

using namespace Qt::StringLiterals;

namespace
{
    QCoro::Task<LiveProbe> probeUrl(HttpClient &http, QUrl url, std::chrono::milliseconds limit)
    {
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        auto getting = http.get(url, {}, {}, HttpTimeouts { limit, limit, limit, 256 * 1024 });
        const HttpResult result = co_await std::move(getting);
        LiveProbe probe;
        if (!result) {
            probe.text = result.error().message;
            co_return probe;
        }
        probe.status = result->statusCode;
        probe.milliseconds = QDateTime::currentMSecsSinceEpoch() - started;
        probe.text = u"HTTP "_s + QString::number(result->statusCode);
        co_return probe;
    }

    QCoro::Task<LiveProbe> probePanel(MelvoraApi &api)
    {
        const qint64 started = QDateTime::currentMSecsSinceEpoch();
        auto sending = api.tryHosts(MelvoraPanelRequest::read(QString::fromUtf8(DiagReport::panelProbePath).mid(7)));
        const MelvoraExpected<MelvoraPanelResponse> answer = co_await std::move(sending);
        LiveProbe probe;
        if (!answer) {
            probe.text = u"error"_s;
            co_return probe;
        }
        probe.status = answer->status;
        probe.milliseconds = QDateTime::currentMSecsSinceEpoch() - started;
        probe.text = u"HTTP "_s + QString::number(answer->status);
        co_return probe;
    }

    FeedbackReportSources readSources(const FeedbackWiring &w)
    {
        const AppLocalizations texts = AppLocalizations::current();
        FeedbackReportSources sources;
        StateContainer *container = &w.container;
        GlobalState *global = &w.global;
        sources.versionLine = [global]() -> tl::expected<QString, QString> {
            if (!global)
                return tl::make_unexpected(u"no package"_s);
            const PackageInfo &info = global->packageInfo();
            return AppLocalizations::current().mvVersionBuildWith(info.version, info.buildNumber);
        };
        sources.appVersion = global->packageInfo().version;
        sources.osVersion = QSysInfo::productVersion();
        sources.device = []() -> tl::expected<QString, QString> {
            // No model identifier outside macOS: the architecture and release still tell a lot.
            const QString device
                = u"Mac "_s + QSysInfo::currentCpuArchitecture() + u" macOS "_s + QSysInfo::kernelVersion();
            return device;
        };
        sources.now = QDateTime::currentDateTime();
        sources.runFlags = [container]() -> tl::expected<FeedbackReportSources::RunFlags, QString> {
            FeedbackReportSources::RunFlags flags;
            flags.tun = container->read(realTunEnableProvider);
            flags.systemProxy = container->read(networkSettingProvider).systemProxy;
            flags.connected = container->read(isStartProvider);
            return flags;
        };
        sources.snapshot = [container]() -> tl::expected<QString, QString> { return buildLogSnapshot(*container); };
        System *system = &w.system;
        sources.otherProxyProcesses = [system]() -> QCoro::Task<tl::expected<QStringList, QString>> {
            auto listing = system->listOtherProxyProcesses();
            QStringList names = co_await std::move(listing);
            co_return names;
        };
        sources.proxyEnvVars
            = [system]() -> QCoro::Task<tl::expected<QStringList, QString>> { co_return system->readProxyEnvVars(); };
        CoreController *core = &w.core;
        sources.groupReport = [core]() {
            return buildGroupStatusReport([core] { return core->getProxiesRaw(); }, QDateTime::currentDateTime());
        };
        HttpClient *http = &w.http;
        MelvoraApi *api = &w.api;
        const DetectionHosts hosts = w.detection ? w.detection->hosts : DetectionHosts();
        const std::chrono::milliseconds limit
            = w.detection ? w.detection->plainLatencyTimeout : std::chrono::milliseconds(6000);
        sources.liveChecks = [core, http, api, hosts, limit](QStringList nodes,
                                 bool connected) -> QCoro::Task<tl::expected<LiveCheckResult, QString>> {
            LiveCheckProbes probes;
            probes.nodeDelay = [core](QString node) -> QCoro::Task<std::optional<qint64>> {
                auto testing = core->getDelay(QString::fromUtf8(DiagReport::nodeTestUrl), node);
                const tl::expected<Delay, QString> delay = co_await std::move(testing);
                if (!delay || !delay->value)
                    co_return std::nullopt;
                co_return *delay->value;
            };
            const QUrl panelMarker(u"panel:"_s);
            probes.probe = [http, api, limit, panelMarker](QUrl url) {
                return url == panelMarker ? probePanel(*api) : probeUrl(*http, std::move(url), limit);
            };
            probes.domesticA = QUrl(u"https://"_s + hosts.searchDomestic);
            probes.domesticB = QUrl(u"https://"_s + hosts.shopping);
            probes.panel = panelMarker;
            auto checking = runLiveChecks(std::move(probes), std::move(nodes), connected);
            LiveCheckResult result = co_await std::move(checking);
            co_return result;
        };
        LocalDiagnoser *diagnoser = &w.diagnoser;
        sources.diagnose
            = [container, diagnoser](bool connected) -> QCoro::Task<tl::expected<LocalDiagnosis, QString>> {
            const PatchClashConfig config = container->read(patchClashConfigProvider);
            auto diagnosing
                = diagnoser->diagnoseLocal(connected, static_cast<int>(config.mixedPort), config.tun.enable);
            LocalDiagnosis diagnosis = co_await std::move(diagnosing);
            co_return diagnosis;
        };
        sources.systemProxyTitle = texts.mvSystemProxy();
        if (w.issueLog) {
            sources.fetchLog = w.issueLog->subscriptionFetchLog();
            sources.issueLines = w.issueLog->recent();
        }
        const auto logs = container->read(logsProvider);
        for (const Log &log : logs)
            sources.logs.append(log);
        sources.recentLogsHeader = texts.mvRecentLogsHeader();
        return sources;
    }
}

std::function<void(QWidget *context)> makeFeedbackSheetOpener(FeedbackWiring wiring)
{
    return [wiring](QWidget *context) {
        FeedbackSheetServices services;
        services.global = &wiring.global;
        MelvoraAuthNotifier *auth = &wiring.auth;
        services.session = [auth] { return std::pair(auth->state().token, auth->state().sessionEpoch); };
        services.isStillValidFor
            = [auth](qint64 epoch, const QString &token) { return auth->state().isStillValidFor(epoch, token); };
        services.collect = [wiring]() -> QCoro::Task<tl::expected<FeedbackReport, QString>> {
            auto collecting = collectFeedbackReport(readSources(wiring));
            FeedbackReport report = co_await std::move(collecting);
            co_return report;
        };
        MelvoraApi *api = &wiring.api;
        services.submit = [api](QString token, QString message, MelvoraRetryCallback onRetry, QString subject) {
            return api->submitFeedback(std::move(token), std::move(message), std::move(onRetry), std::move(subject));
        };
        StateContainer *container = &wiring.container;
        services.isMobileView = [container] { return container->read(isMobileViewProvider); };
        showMelvoraFeedbackSheet(context, std::move(services));
    };
}
