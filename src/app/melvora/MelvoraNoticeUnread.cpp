/*
 * Polls for notices while a token is set and reduces the answers to one unread flag.
 * followSession() sets up two timers that both run check(), which compares the highest fetched id
 * with the id kept in the preferences; markSeen() raises that id. followSession() and markSeen()
 * also bump m_generation, and a check that resumes under another number drops its result.
 */
#include "melvora/MelvoraNoticeUnread.h"

#include <QPointer>

#include <algorithm>

#include "common/Clock.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;

namespace
{
    qint64 highestNoticeId(const QList<MelvoraNotice> &notices)
    {
        qint64 highest = 0;
        for (const MelvoraNotice &notice : notices)
            highest = std::max(highest, notice.id);
        return highest;
    }
}

MelvoraNoticeUnread::MelvoraNoticeUnread(Preferences &preferences, Clock &clock, Fetch fetch, QObject *parent)
    : QObject(parent)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_fetch(std::move(fetch))
{
}

MelvoraNoticeUnread::~MelvoraNoticeUnread() = default;

void MelvoraNoticeUnread::followSession(const std::optional<QString> &token)
{
    // An empty token becomes nothing, so "" and no token compare equal in the next test.
    const std::optional<QString> usable = token && !token->isEmpty() ? token : std::nullopt;
    // The same token again leaves the running timers and the flag alone.
    if (m_following && usable == m_token)
        return;
    m_following = true;
    m_token = usable;
    ++m_generation;
    m_soon.reset();
    m_timer.reset();
    setUnread(false);
    if (!m_token)
        return;
    m_soon = m_clock.singleShot(std::chrono::milliseconds(0), [this] { runCheck(); });
    m_timer = m_clock.repeating(interval, [this] { runCheck(); });
}

bool MelvoraNoticeUnread::isPolling() const
{
    return m_timer && m_timer->isActive();
}

void MelvoraNoticeUnread::runCheck()
{
    QCoro::connect(check(), this, [] {});
}

QCoro::Task<> MelvoraNoticeUnread::check()
{
    const QPointer<MelvoraNoticeUnread> self(this);
    const quint64 generation = m_generation;
    if (!m_token || !m_fetch)
        co_return;
    auto fetching = m_fetch(*m_token);
    const QList<MelvoraNotice> notices = co_await std::move(fetching);
    // A sign-out, another account or the page's markSeen meanwhile makes
    // this answer stale.
    if (!self || generation != m_generation || notices.isEmpty())
        co_return;
    const QString key = QString::fromLatin1(preferenceKey);
    std::optional<qint64> seen = m_preferences.getInt(key);
    if (!seen) {
        // With no stored id, notices older than seven days set the baseline. If id 5 is ten days
        // old and id 8 one day old, 5 is stored and 8 counts as unread. A notice without a
        // creation time counts as old.
        const qint64 cutoff = m_clock.now().toSecsSinceEpoch() - firstRunWindowSeconds;
        qint64 olderHighest = 0;
        for (const MelvoraNotice &notice : notices) {
            if (notice.createdAt.value_or(0) < cutoff)
                olderHighest = std::max(olderHighest, notice.id);
        }
        auto writing = m_preferences.setInt(key, olderHighest);
        const bool written = co_await std::move(writing);
        // self comes first because the object may have been destroyed during the write, and
        // m_generation can only be read while it exists.
        if (!self || !written || generation != m_generation)
            co_return;
        seen = olderHighest;
    }
    setUnread(highestNoticeId(notices) > *seen);
}

QCoro::Task<> MelvoraNoticeUnread::markSeen(QList<MelvoraNotice> notices)
{
    // Bumped even for an empty list, so a check still waiting cannot set the flag again.
    ++m_generation;
    setUnread(false);
    if (notices.isEmpty())
        co_return;
    const QString key = QString::fromLatin1(preferenceKey);
    const qint64 stored = m_preferences.getInt(key).value_or(0);
    const qint64 highest = highestNoticeId(notices);
    // Seeing an older list must not lower the mark: with 9 stored and 7 the highest here, 9 stays.
    if (highest > stored) {
        auto writing = m_preferences.setInt(key, highest);
        // A failed write keeps the old id; nothing to report.
        const bool written = co_await std::move(writing);
        Q_UNUSED(written);
    }
}

void MelvoraNoticeUnread::setUnread(bool unread)
{
    if (unread == m_unread)
        return;
    m_unread = unread;
    emit unreadChanged(unread);
}
