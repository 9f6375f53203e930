// The report-an-issue sheet in the composition: where each piece of the
// support report is read from.

#include "ClientRuntimeFeedback.h"

#include <QDateTime>

#include <tuple>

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
#include "melvora/MelvoraPanelHosts.h"
#include "network/HttpClient.h"
#include "providers/ConnectionState.h"
#include "providers/LogExport.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "system/DeviceInfo.h"
#include "system/System.h"
#include "views/tools/MelvoraFeedbackSheet.h"

using namespace Qt::StringLiterals;

namespace
{
    // Mixes two kinds of source. Versions, host data, time, titles and logs are read here, once
    // for each report, while the functions read their state when they are called. Those functions
    // capture copies or the addresses of the wired objects and not `w` itself, so they don't
    // depend on the caller's struct, but the wired objects have to outlive them.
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
        // Read once and shared: the platform fields below and the device text come from the same
        // copy, which the lambda keeps.
        const HostSystem host = w.device.hostSystem();
        sources.platform = host.platform;
        sources.osVersion = host.version;
        sources.device = [host]() -> tl::expected<QString, QString> {
            return feedbackDeviceText(host.model, host.architecture, host.name, host.release);
        };
        sources.networkKinds
            = []() -> tl::expected<QStringList, QString> { return connectivityKinds(currentNetworkLinks()); };
        sources.now = QDateTime::currentDateTime();
        // The three flags are read together in one call without a suspension between them, so they
        // describe the same moment.
        sources.runFlags = [container]() -> tl::expected<FeedbackReportSources::RunFlags, QString> {
            FeedbackReportSources::RunFlags flags;
            flags.tun = container->read(realTunEnableProvider);
            flags.systemProxy = container->read(networkSettingProvider).systemProxy;
            flags.connected = container->read(isStartProvider);
            return flags;
        };
        sources.snapshot = [container]() -> tl::expected<QString, QString> { return buildLogSnapshot(*container); };
        System *system = &w.system;
        // The captures of a coroutine lambda live in the closure and not in the coroutine frame.
        // This one uses its pointer before the first co_await and works on locals afterwards; keep
        // that order when changing it.
        sources.otherProxyProcesses = [system]() -> QCoro::Task<tl::expected<QStringList, QString>> {
            auto listing = system->listOtherProxyProcesses();
            QStringList names = co_await std::move(listing);
            co_return names;
        };
        sources.proxyEnvVars
            = [system]() -> QCoro::Task<tl::expected<QStringList, QString>> { co_return system->readProxyEnvVars(); };
        CoreController *core = &w.core;
        // Stamped with the time of the call, which can be later than `sources.now`.
        sources.groupReport = [core]() {
            return buildGroupStatusReport([core] { return core->getProxiesRaw(); }, QDateTime::currentDateTime());
        };
        HttpClient *http = &w.http;
        HttpClient *panelHttp = &w.panelHttp;
        // Copied, so the probes don't need the settings object later. Without detection settings
        // the default-constructed hosts are used.
        const DetectionHosts hosts = w.detection ? w.detection->hosts : DetectionHosts();
        const QStringList panelBases = w.panelHosts.hosts();
        // With no panel host known the URL stays empty. The first host is fixed here, so a later
        // change to the host list doesn't affect this report.
        const QUrl panel = panelBases.isEmpty()
            ? QUrl()
            : QUrl(panelBases.first() + QString::fromUtf8(DiagReport::panelProbePath), QUrl::TolerantMode);
        sources.liveChecks = [core, http, panelHttp, hosts, panel](QStringList nodes,
                                 bool connected) -> QCoro::Task<tl::expected<LiveCheckResult, QString>> {
            LiveCheckProbes probes;
            probes.nodeDelay = [core](QString node) -> QCoro::Task<std::optional<qint64>> {
                auto testing = core->getDelay(QString::fromUtf8(DiagReport::nodeTestUrl), node);
                const tl::expected<Delay, QString> delay = co_await std::move(testing);
                // A failed request and an answer without a value both become nullopt. The test is
                // for presence, so a delay that is there is passed on whatever its size.
                if (!delay || !delay->value)
                    co_return std::nullopt;
                co_return *delay->value;
            };
            // The panel is asked on its first host only, through the client
            // that reaches the panel; the portals through the app's own.
            probes.probe = [http, panelHttp, panel](QUrl url) {
                // The client is chosen by comparing URLs, which works because `probes.panel` below
                // gets the same `panel` value. If one of them were built differently, the panel
                // would be asked through the app's own client.
                HttpClient &client = url == panel ? *panelHttp : *http;
                return probeReachability(client, std::move(url));
            };
            std::tie(probes.domesticA, probes.domesticB) = liveCheckPortals(hosts.searchDomestic, hosts.portalDomestic);
            probes.panel = panel;
            auto checking = runLiveChecks(std::move(probes), std::move(nodes), connected);
            LiveCheckResult result = co_await std::move(checking);
            co_return result;
        };
        LocalDiagnoser *diagnoser = &w.diagnoser;
        sources.diagnose
            = [container, diagnoser](bool connected) -> QCoro::Task<tl::expected<LocalDiagnosis, QString>> {
            // Read when the diagnosis starts, so the port and the TUN flag are those in force
            // then. Whether the client is connected comes from the caller.
            const PatchClashConfig config = container->read(patchClashConfigProvider);
            auto diagnosing
                = diagnoser->diagnoseLocal(connected, static_cast<int>(config.mixedPort), config.tun.enable);
            LocalDiagnosis diagnosis = co_await std::move(diagnosing);
            co_return diagnosis;
        };
        sources.systemProxyTitle = texts.mvSystemProxy();
        // The issue log is optional; without it both fields keep their default values.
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
    // The opener keeps its own copy of the wiring, but apart from the shared detection settings
    // that copy holds references and a raw pointer, so the objects behind them must outlive the
    // opener. Each call builds a new set of services for its sheet.
    return [wiring](QWidget *context) {
        FeedbackSheetServices services;
        services.global = &wiring.global;
        MelvoraAuthNotifier *auth = &wiring.auth;
        // Token and epoch are handed out as a pair and checked as a pair by `isStillValidFor`,
        // which reads the auth state anew. A pair taken before a wait can thus be compared with
        // the session that exists after it.
        services.session = [auth] { return std::pair(auth->state().token, auth->state().sessionEpoch); };
        services.isStillValidFor
            = [auth](qint64 epoch, const QString &token) { return auth->state().isStillValidFor(epoch, token); };
        // Holds another copy of the wiring, since the sheet keeps the services after the opener
        // has returned. The sources are read again on each call, so collecting a second time gives
        // current data.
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
