/*
 * Runs a rate-limited background check and passes a found tag to the update notice. run closes the
 * gate, waits, calls the check function and reads its JSON, testing after each wait a shared flag
 * that the destructor clears.
 */
#include "network/SilentUpdateCheck.h"

#include "json/Json.h"

SilentUpdateCheck::SilentUpdateCheck(CheckForUpdate check, MelvoraUpdateVersion &notice, Clock &clock)
    : m_check(std::move(check))
    , m_notice(notice)
    , m_clock(clock)
{
}

SilentUpdateCheck::~SilentUpdateCheck()
{
    *m_alive = false;
}

std::optional<std::chrono::milliseconds> SilentUpdateCheck::lastCheckStart() const
{
    return m_lastCheckStart;
}

QCoro::Task<> SilentUpdateCheck::run(std::chrono::milliseconds delay)
{
    // `this` may be gone after any wait; `alive` says whether it is.
    const std::shared_ptr<bool> alive = m_alive;
    const std::chrono::milliseconds now = m_clock.elapsed();
    // With a check started at minute 5, a call at minute 19 returns here and one at minute 20 goes
    // ahead.
    if (m_lastCheckStart && now - *m_lastCheckStart < gate)
        co_return;
    // Recorded before waiting, so a second trigger meanwhile finds the gate closed.
    m_lastCheckStart = now;

    if (delay.count() > 0) {
        auto pause = m_clock.delay(delay);
        co_await std::move(pause);
    }
    if (!*alive || !m_check)
        co_return;

    auto check = m_check();
    const std::optional<Json> result = co_await std::move(check);
    // A missing or malformed result leaves the gate closed, unlike the network error below, which
    // clears the start time so the next trigger can retry.
    if (!*alive || !result || !result->is_object())
        co_return;
    const auto netError = result->find("__net_error__");
    if (netError != result->end() && netError->is_boolean() && netError->get<bool>()) {
        m_lastCheckStart.reset();
        co_return;
    }
    const auto tag = result->find("tag_name");
    if (tag == result->end() || !tag->is_string())
        co_return;
    m_notice.setState(tag->get<QString>());
}
