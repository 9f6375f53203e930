/*
 * Carries out the app's general commands: flipping settings, sampling traffic, checking for
 * updates and leaving the program. The methods read the current value from the state container and
 * then write the new one back or pass it to a supplied function; absent functions are skipped.
 * Leaving runs through handleExit(), which arms a watchdog, restores the system's settings, closes
 * the window and shuts down the core. Both that sequence and the watchdog end in exitNow(), and
 * whichever arrives first does the work.
 */
#include "CommonActions.h"

#include <QCoroTask>

#include <chrono>

#include "GlobalState.h"
#include "SetupAction.h"
#include "async/Completer.h"
#include "common/Clock.h"
#include "common/Utils.h"
#include "l10n/AppLocalizations.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Gives nothing for an answer that is no object, a missing key or a value that is not text, so
    // a malformed manifest raises no JSON exception here.
    std::optional<QString> updateAnswerText(const Json &answer, const char *key)
    {
        if (!answer.is_object() || !answer.contains(key) || !answer.at(key).is_string())
            return std::nullopt;
        return QString::fromStdString(answer.at(key).get<std::string>());
    }
}

CommonAction::CommonAction(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

void CommonAction::updateRunTime()
{
    // The run time is in milliseconds: a start 90 seconds ago gives 90000. Without a start time
    // the value is cleared, not set to zero.
    const std::optional<QDateTime> start = m_deps.startTime ? m_deps.startTime() : std::nullopt;
    m_deps.global.container()
        .notifier(runTimeProvider)
        .setValue(start ? std::optional<qint64>(m_deps.clock.now().toMSecsSinceEpoch() - start->toMSecsSinceEpoch())
                        : std::nullopt);
}

// The two figures are fetched one after the other with the same proxy-only choice, read once at
// the start. A fetch that yields nothing leaves the previous figure standing.
QCoro::Task<> CommonAction::updateTraffic()
{
    StateContainer &container = m_deps.global.container();
    const bool onlyProxy = container.read(appSettingProvider).onlyStatisticsProxy;
    if (m_deps.traffic) {
        auto sampling = m_deps.traffic(onlyProxy);
        const auto sample = co_await std::move(sampling);
        if (sample)
            container.notifier(trafficsProvider).addTraffic(*sample);
    }
    if (m_deps.totalTraffic) {
        auto summing = m_deps.totalTraffic(onlyProxy);
        const auto total = co_await std::move(summing);
        if (total)
            container.notifier(totalTrafficProvider).setValue(*total);
    }
}

void CommonAction::updateSpeedStatistics()
{
    m_deps.global.container().notifier(appSettingProvider).update([](AppSettingProps props) {
        props.showTrayTitle = !props.showTrayTitle;
        return props;
    });
}

void CommonAction::updateStart()
{
    StateContainer &container = m_deps.global.container();
    // Asks for the opposite of the current state and does not wait for the outcome.
    if (m_deps.updateStatus)
        QCoro::connect(m_deps.updateStatus(!container.read(isStartProvider)), &container, [] {});
}

// Steps round the cycle rule, global, direct and back to rule.
void CommonAction::updateMode()
{
    m_deps.global.container().notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
        switch (config.mode) {
        case Mode::rule:
            config.mode = Mode::global;
            break;
        case Mode::global:
            config.mode = Mode::direct;
            break;
        case Mode::direct:
            config.mode = Mode::rule;
            break;
        }
        return config;
    });
}

QCoro::Task<> CommonAction::manualCheckUpdate()
{
    if (!m_deps.checkForUpdate)
        co_return;
    auto checking = m_deps.checkForUpdate();
    std::optional<Json> answer = co_await std::move(checking);
    auto handling = checkUpdateResultHandle(std::move(answer));
    co_await std::move(handling);
}

QCoro::Task<> CommonAction::checkUpdateResultHandle(std::optional<Json> answer)
{
    const AppLocalizations texts = actionTexts();
    UiHost &ui = m_deps.global.ui();
    // This test must come first: the network error marker arrives inside an object, which would
    // otherwise pass the next test and be offered as a new version.
    if (answer && answer->is_object() && answer->contains("__net_error__") && answer->at("__net_error__") == true) {
        auto telling = ui.showMessage(texts.checkUpdate(), texts.mvUpdateCheckNetworkError(), texts.confirm(), false);
        co_await std::move(telling);
        co_return;
    }
    if (!answer || !answer->is_object()) {
        auto telling = ui.showMessage(texts.checkUpdate(), texts.checkUpdateError(), texts.confirm(), false);
        co_await std::move(telling);
        co_return;
    }
    const Json manifest = *answer;
    const QString tagName = updateAnswerText(manifest, "tag_name").value_or(QString());
    QString notes = tagName + u" \n"_s + u"\n"_s;
    // For the tag v2.1.0 and the items A and B the text reads "v2.1.0", an empty line, "- A" and
    // "- B".
    for (const QString &item : Utils::parseReleaseBody(updateAnswerText(manifest, "body")))
        notes += u"- "_s + item + u" \n"_s;
    auto asking = ui.showMessage(texts.discoverNewVersion(), notes, texts.goDownload(), true);
    const std::optional<bool> confirmed = co_await std::move(asking);
    if (confirmed != true)
        co_return;
    const std::optional<QString> downloadUrl = updateAnswerText(manifest, "download_url");
    if (downloadUrl && !downloadUrl->isEmpty()) {
        // Drops the first lower-case v, so v2.1.0 becomes 2.1.0; a tag without one is passed on
        // unchanged.
        QString version = tagName;
        if (const qsizetype v = version.indexOf(u'v'); v >= 0)
            version.remove(v, 1);
        if (m_deps.openUpdateSheet) {
            // The checksum is optional: the sheet receives an empty value when the manifest has no
            // such text.
            m_deps.openUpdateSheet(*downloadUrl, version, updateAnswerText(manifest, "sha256"));
            co_return;
        }
        // No in-app updater in this build: the download page offers the
        // version instead of a confirmed choice doing nothing.
    }
    if (m_deps.openDownloadPage)
        m_deps.openDownloadPage();
}

SystemAction::SystemAction(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

SystemAction::~SystemAction() = default;

void SystemAction::exitNow()
{
    // The first exit ends the process; later ones (another caller, the
    // watchdog) find nothing left to do.
    if (m_exited)
        return;
    // Set before the hooks run, so that a call coming back from one of them returns at once.
    m_exited = true;
    m_watchdogs.clear();
    // Settings have to be flushed before the process ends, as nothing runs after that.
    if (m_deps.hooks.flushSettings)
        m_deps.hooks.flushSettings();
    if (m_deps.hooks.endProcess)
        m_deps.hooks.endProcess(0);
}

QCoro::Task<> SystemAction::handleExit()
{
    if (m_exited)
        co_return;
    // Armed before the first wait, so a step that never finishes cannot hold the exit. The checks
    // of m_exited after each wait stop this sequence if the watchdog got there first.
    m_watchdogs.push_back(m_deps.clock.singleShot(exitWatchdog, [this] { exitNow(); }));
    QPointer<SystemAction> alive(this);

    // The three restores run at once; each one that is set is waited for.
    Completer<> restored;
    // Shared with the callbacks, which hold their own copies of the counter and the completer and
    // so do not depend on this coroutine's frame.
    auto pending = std::make_shared<int>(0);
    const auto startStep = [&](const std::function<QCoro::Task<>()> &step) {
        if (!step)
            return;
        ++*pending;
        QCoro::connect(step(), this, [pending, restored] {
            // Captured values are const in this lambda, so completing needs a copy that can be
            // changed.
            Completer<> done = restored;
            if (--*pending == 0)
                done.complete();
        });
    };
    startStep(m_deps.hooks.restoreDns);
    startStep(m_deps.hooks.restoreSystemProxy);
    startStep(m_deps.hooks.destroyTray);
    // With no step set nothing would ever complete the wait, so it is skipped.
    if (*pending > 0)
        co_await restored;
    if (!alive || m_exited)
        co_return;
    if (m_deps.hooks.closeWindow) {
        auto closing = m_deps.hooks.closeWindow();
        co_await std::move(closing);
    }
    if (!alive || m_exited)
        co_return;
    if (m_deps.hooks.destroyCore) {
        auto destroying = m_deps.hooks.destroyCore();
        co_await std::move(destroying);
    }
    if (!alive || m_exited)
        co_return;
    m_deps.global.log(u"exit"_s, LogLevel::info);
    exitNow();
}

// A back block wins over both minimising and exiting.
QCoro::Task<> SystemAction::handleBackOrExit()
{
    StateContainer &container = m_deps.global.container();
    if (container.read(backBlockProvider))
        co_return;
    if (container.read(appSettingProvider).minimizeOnExit) {
        // Hiding does not pass through exitNow(), which would flush the settings, so they are
        // saved here.
        if (m_deps.hooks.saveSettings)
            m_deps.hooks.saveSettings();
        if (m_deps.hooks.hideWindow)
            m_deps.hooks.hideWindow();
        co_return;
    }
    auto exiting = handleExit();
    co_await std::move(exiting);
}

void SystemAction::updateAutoLaunch()
{
    m_deps.global.container().notifier(appSettingProvider).update([](AppSettingProps props) {
        props.autoLaunch = !props.autoLaunch;
        return props;
    });
}

// The wanted value goes to the setup action instead of being written to the setting here; without
// a setup action nothing happens.
void SystemAction::updateSystemProxy()
{
    if (m_deps.setup)
        (void)m_deps.setup->setSystemProxyByUser(!m_deps.global.container().read(networkSettingProvider).systemProxy);
}

void SystemAction::updateTun()
{
    if (m_deps.setup)
        (void)m_deps.setup->setEnhancedByUser(!m_deps.global.container().read(patchClashConfigProvider).tun.enable);
}

void SystemAction::updateVisible()
{
    if (!m_deps.hooks.windowVisible)
        return;
    const std::optional<bool> visible = m_deps.hooks.windowVisible();
    // Only a definite false shows the window; an unknown visibility is treated as visible and
    // hides it.
    if (visible == false) {
        if (m_deps.hooks.showWindow)
            m_deps.hooks.showWindow();
    } else if (m_deps.hooks.hideWindow) {
        m_deps.hooks.hideWindow();
    }
}

QCoro::Task<> SystemAction::updateLocalIp()
{
    StateContainer &container = m_deps.global.container();
    // Cleared first, so that the old address is not shown during the pause. Without a lookup hook,
    // or when it finds nothing, the value stays empty.
    container.notifier(localIpProvider).setValue(std::nullopt);
    QPointer<SystemAction> alive(this);
    co_await m_deps.clock.delay(300ms);
    if (!alive)
        co_return;
    container.notifier(localIpProvider)
        .setValue(m_deps.hooks.localIpAddress ? m_deps.hooks.localIpAddress() : std::nullopt);
}

void SystemAction::updateTray()
{
    if (m_deps.hooks.updateTray)
        m_deps.hooks.updateTray();
}
