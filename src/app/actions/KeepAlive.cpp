/*
 * Watches a connected session from a repeating timer, looking for other connected VPN services and
 * sending a small HTTP request through the core's local mixed port. tick() decides whether a probe
 * is due, awaits it and turns the result into a failure count that leads to log lines only. The
 * VPN check runs beside the probe as its own task. Both read startTime again after waiting,
 * because the session may have ended meanwhile.
 */
#include "KeepAlive.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroNetworkReply>

#include <chrono>

#include "GlobalState.h"
#include "UiHost.h"
#include "common/Clock.h"
#include "l10n/AppLocalizations.h"
#include "platform/CommandRunner.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "system/ThirdPartyProxies.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    constexpr int keepAliveWarnAfter = 3;
}

QString KeepAlive::probeUrl()
{
    return u"http://www.gstatic.com/generate_204"_s;
}

KeepAlive::KeepAlive(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The lambda is needed because a default argument is not part of a function's type: Probe
    // passes the port alone, and probeThroughProxy fills in the address.
    if (!m_deps.probe)
        m_deps.probe = [](int port) { return probeThroughProxy(port); };
}

KeepAlive::~KeepAlive() = default;

void KeepAlive::start()
{
    m_failCount = 0;
    m_timer = m_deps.clock.repeating(interval, [this] { QCoro::connect(tick(), this, [] {}); });
}

void KeepAlive::stop()
{
    m_timer.reset();
}

QCoro::Task<> KeepAlive::tick()
{
    const std::optional<QDateTime> connectedAt = m_deps.connectedAt();
    if (!m_deps.startTime() || m_probeRunning)
        co_return;
    // Connected 12 s ago, this run is skipped; at 20 s it goes on. Without a connection time the
    // grace does not apply.
    if (connectedAt && connectedAt->msecsTo(m_deps.clock.now()) < std::chrono::milliseconds(grace).count())
        co_return;
    QCoro::connect(checkOtherVpnWhileConnected(), this, [] {});
    const int port = static_cast<int>(m_deps.global.container().read(patchClashConfigProvider).mixedPort);
    if (port <= 0)
        co_return;
    m_probeRunning = true;
    auto probing = m_deps.probe(port);
    const bool ok = co_await std::move(probing);
    // Cleared before the session check, since returning there with the flag still set would stop
    // every later tick at its first test.
    m_probeRunning = false;
    if (!m_deps.startTime())
        co_return;
    if (ok) {
        if (m_failCount > 0)
            m_deps.global.log(u"[KEEPALIVE] 隧道探活恢复正常"_s, LogLevel::info);
        m_failCount = 0;
        co_return;
    }
    // Equality gives one warning per series: failures 1 and 2 are silent, the third warns, and
    // later ones are silent until a success or start() resets the count.
    if (++m_failCount == keepAliveWarnAfter)
        m_deps.global.log(u"[KEEPALIVE] 探活连续失败(只记录,唔会重启核心)"_s, LogLevel::warning);
}

QCoro::Task<> KeepAlive::checkOtherVpnWhileConnected()
{
    auto running = m_deps.commands.run(u"/usr/sbin/scutil"_s, { u"--nc"_s, u"list"_s });
    const CommandResult result = co_await std::move(running);
    if (result.failedToStart)
        co_return;
    QStringList fresh;
    // The set filters names from earlier checks, the list repeats within this one.
    for (const QString &name : macConnectedVpnNames(result.standardOutput))
        if (!m_warnedVpnNames.contains(name) && !fresh.contains(name))
            fresh << name;
    if (fresh.isEmpty() || !m_deps.startTime())
        co_return;
    // Marked before the dialog opens, so the next tick does not show it again while it is still
    // open.
    for (const QString &name : fresh)
        m_warnedVpnNames.insert(name);
    const AppLocalizations l10n = actionTexts();
    auto showing = m_deps.global.ui().showMessage(
        l10n.mvOtherVpnActiveTitle(), l10n.mvOtherVpnWhileConnected(fresh.join(u"、"_s)), l10n.mvGotIt(), false);
    QCoro::connect(std::move(showing), this, [](const std::optional<bool> &) {});
}

QCoro::Task<bool> KeepAlive::probeThroughProxy(int port, QString url)
{
    // A client of its own, so the probe never shares connections with the app.
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, static_cast<quint16>(port)));
    // The unique_ptr below owns the reply. Declared after the manager, it is also destroyed before
    // it.
    network->setAutoDeleteReplies(false);
    QNetworkRequest request { QUrl(url) };
    // A redirect to a login page keeps its 302 and counts as a failure, instead of being followed
    // to a page that answers 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(8000);
    std::unique_ptr<QNetworkReply> reply(network->get(request));
    auto finishing = qCoro(reply.get()).waitForFinished(8s);
    co_await std::move(finishing);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError && (status == 204 || status == 200);
    (void)reply->readAll();
    reply->abort();
    co_return ok;
}
