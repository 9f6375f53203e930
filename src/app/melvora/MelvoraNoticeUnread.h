#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "melvora/MelvoraSupportModels.h"

class Clock;
class ClockTimer;
class Preferences;

/// Whether the service has a notice newer than the newest the user has seen
/// on this machine. While signed in it asks at once and then every 30
/// minutes; the seen id is kept in the preferences and only ever grows.
class MelvoraNoticeUnread final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraNoticeUnread)

public:
    static constexpr auto preferenceKey = "melvora_notice_seen_id";
    static constexpr std::chrono::minutes interval { 30 };
    /// On the first check, notices younger than this count as unread.
    static constexpr qint64 firstRunWindowSeconds = 7 * 86400;

    /// The notices for a token; empty when the request failed.
    using Fetch = std::function<QCoro::Task<QList<MelvoraNotice>>(QString token)>;

    MelvoraNoticeUnread(Preferences &preferences, Clock &clock, Fetch fetch, QObject *parent = nullptr);
    ~MelvoraNoticeUnread() override;

    /// The session's token while signed in, else nothing. Another value than
    /// before clears the flag, stops polling and, with a token, checks again
    /// right after the current task and every 30 minutes.
    void followSession(const std::optional<QString> &token);

    [[nodiscard]] bool unread() const { return m_unread; }
    [[nodiscard]] bool isPolling() const;

    /// One check with the current token. A check that started before a later
    /// markSeen() or a change of token drops its answer.
    QCoro::Task<> check();
    /// The user has seen `notices`: clears the flag and raises the stored id
    /// to the highest of them.
    QCoro::Task<> markSeen(QList<MelvoraNotice> notices);

Q_SIGNALS:
    void unreadChanged(bool unread);

private:
    void setUnread(bool unread);
    void runCheck();

    Preferences &m_preferences;
    Clock &m_clock;
    Fetch m_fetch;
    std::optional<QString> m_token;
    bool m_following = false;
    bool m_unread = false;
    quint64 m_generation = 0;
    std::unique_ptr<ClockTimer> m_soon;
    std::unique_ptr<ClockTimer> m_timer;
};
