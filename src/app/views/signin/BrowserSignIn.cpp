/*
 * Runs one browser sign-in at a time as a coroutine. start opens the address and waits on a
 * completer; a callback link, the timer, a cancel or a failed open ends the wait through finish.
 * The pending completer alone decides whether a link is accepted, and finish empties it, so the
 * first ending wins.
 */
#include "views/signin/BrowserSignIn.h"

#include <utility>

#include "common/Clock.h"

using namespace Qt::StringLiterals;

BrowserSignIn::BrowserSignIn(Opener open, Clock &clock, LogSink log, QObject *parent)
    : QObject(parent)
    , m_open(std::move(open))
    , m_clock(clock)
    , m_log(std::move(log))
{
}

BrowserSignIn::~BrowserSignIn()
{
    cancel();
}

bool BrowserSignIn::isCallback(const QUrl &url)
{
    return url.scheme().compare(u"melvora"_s, Qt::CaseInsensitive) == 0
        && url.host().compare(u"auth"_s, Qt::CaseInsensitive) == 0;
}

QCoro::Task<BrowserSignInResult> BrowserSignIn::start(QUrl url)
{
    cancel();
    Completer<BrowserSignInResult> done;
    // The member is for finish to complete; the local copy is still there to await once finish has
    // emptied the member.
    m_pending = done;
    m_expiry = m_clock.singleShot(timeLimit, [this] {
        m_log(u"browser sign-in timed out"_s);
        finish({ BrowserSignInResult::Outcome::timedOut, {} });
    });
    m_log(u"browser sign-in started"_s);
    if (!m_open(url)) {
        m_log(u"browser sign-in: the browser could not be opened"_s);
        // This completes the result before the wait below begins, so the await then picks up a
        // stored value.
        finish({ BrowserSignInResult::Outcome::openFailed, {} });
    }
    BrowserSignInResult result = co_await done;
    co_return result;
}

void BrowserSignIn::cancel()
{
    if (m_pending)
        finish({ BrowserSignInResult::Outcome::cancelled, {} });
}

bool BrowserSignIn::handleCallback(const QUrl &url)
{
    // The query carries the sign-in token: never log it.
    if (!isCallback(url)) {
        m_log(
            u"browser sign-in callback ignored: not a sign-in link ("_s + url.scheme() + u"://"_s + url.host() + u')');
        return false;
    }
    if (!m_pending) {
        m_log(u"browser sign-in callback ignored: no sign-in is pending"_s);
        return false;
    }
    m_log(u"browser sign-in callback accepted"_s);
    finish({ BrowserSignInResult::Outcome::callback, url });
    return true;
}

void BrowserSignIn::finish(BrowserSignInResult result)
{
    m_expiry.reset();
    if (std::optional<Completer<BrowserSignInResult>> pending = std::exchange(m_pending, std::nullopt))
        pending->complete(std::move(result));
}
