/*
 * Runs the public-IP lookup and publishes its progress as loading, found or failed. startCheck
 * only arms a timer, and check does the work once it fires. Each accepted check cancels the
 * previous token and raises the session number, and an answer is applied only if its number is
 * still current.
 */
#include "providers/NetworkDetection.h"

#include <QDebug>
#include <QPointer>

#include "common/Clock.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/StateServices.h"

namespace
{
    Clock &detectionClock(StateRef &ref)
    {
        Clock *clock = ref.services().clock;
        return clock ? *clock : Clock::system();
    }

    void detectionLog(StateRef &ref, const QString &line)
    {
        if (const auto &log = ref.services().log)
            log(line, LogLevel::info);
        else
            qInfo().noquote() << line;
    }
}

NetworkDetection::~NetworkDetection()
{
    if (m_token)
        m_token->cancel();
}

void NetworkDetection::resetSession()
{
    m_timeoutTimer.reset();
    // Raising the number as well as cancelling matters: a lookup that answers despite its
    // cancelled token is still discarded.
    ++m_session;
    if (m_token)
        m_token->cancel();
    m_token.reset();
}

NetworkDetectionState NetworkDetection::build(StateRef &ref)
{
    resetSession();
    ref.onDispose([this] { resetSession(); });
    return NetworkDetectionState { true, std::nullopt };
}

void NetworkDetection::startCheck()
{
    m_debounceTimer = detectionClock(ref()).singleShot(debounce, [this] {
        auto running = check();
        Q_UNUSED(running);
    });
}

QCoro::Task<void> NetworkDetection::check()
{
    StateRef &handle = ref();
    if (!handle.read(initProvider))
        co_return;
    const bool isStart = handle.read(isStartProvider);
    // Skips the lookup when the connection was down last time, still is, and an address is known.
    // On the first check the previous value is empty, which does not equal false, so the lookup
    // runs.
    if (!isStart && m_previousIsStart == false && value().ipInfo)
        co_return;

    CancelToken token;
    m_timeoutTimer.reset();
    const int session = ++m_session;
    if (m_token)
        m_token->cancel();
    m_token = token;

    detectionLog(handle, QStringLiteral("checkIp start"));
    setValue(NetworkDetectionState { true, std::nullopt });
    m_previousIsStart = isStart;

    const auto lookup = handle.services().checkIp;
    if (!lookup)
        co_return;
    // The notifier may be destroyed during the wait, so everything after it goes through this
    // guarded pointer.
    QPointer<NetworkDetection> self(this);
    auto request = lookup(token);
    const Result<IpInfo> result = co_await std::move(request);
    if (!self || !self->mounted())
        co_return;
    detectionLog(self->ref(), QStringLiteral("checkIp res: ") + result.toString());
    // A newer check, or a release, made this answer moot.
    if (self->m_session != session || !self->m_token)
        co_return;
    if (result.data) {
        self->setValue(NetworkDetectionState { false, result.data });
        co_return;
    }
    // The card keeps loading for the delay, so a new check started meanwhile replaces the failure
    // before it shows.
    self->m_timeoutTimer = detectionClock(self->ref()).singleShot(failureDelay, [self, session] {
        if (!self || !self->mounted())
            return;
        if (self->m_session == session && !self->value().ipInfo)
            self->setValue(NetworkDetectionState { false, std::nullopt });
    });
}

const NotifierProvider<NetworkDetection> networkDetectionProvider { QStringLiteral("networkDetectionProvider"),
    Lifetime::keepAlive };
