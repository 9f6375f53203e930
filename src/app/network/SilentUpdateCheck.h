#pragma once

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "common/Clock.h"
#include "network/MelvoraUpdateVersion.h"
#include "json/JsonFwd.h"

/// Looks for a newer client in the background, without any dialog, at most
/// once every 15 minutes, and records what it finds in the update notice.
/// The application-state manager owns it and runs it at start and whenever
/// the application returns to the foreground.
class SilentUpdateCheck final
{
public:
    /// The manifest check: nothing, an offer with "tag_name", or
    /// {"__net_error__": true}.
    using CheckForUpdate = std::function<QCoro::Task<std::optional<Json>>()>;

    static constexpr std::chrono::milliseconds gate { std::chrono::minutes(15) };
    static constexpr std::chrono::milliseconds startDelay { std::chrono::seconds(5) };

    /// `notice` and `clock` must outlive the checks this object starts.
    SilentUpdateCheck(CheckForUpdate check, MelvoraUpdateVersion &notice, Clock &clock = Clock::system());
    /// A check still waiting stops quietly when it resumes.
    ~SilentUpdateCheck();
    SilentUpdateCheck(const SilentUpdateCheck &) = delete;
    SilentUpdateCheck &operator=(const SilentUpdateCheck &) = delete;

    /// Waits `delay`, then checks, unless a check started less than 15
    /// minutes ago. A network failure reopens the gate at once.
    QCoro::Task<> run(std::chrono::milliseconds delay = startDelay);

    /// When the last check that still closes the gate started (monotonic).
    [[nodiscard]] std::optional<std::chrono::milliseconds> lastCheckStart() const;

private:
    CheckForUpdate m_check;
    MelvoraUpdateVersion &m_notice;
    Clock &m_clock;
    std::optional<std::chrono::milliseconds> m_lastCheckStart;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
