#pragma once

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

#include "common/CancelToken.h"
#include "models/NetworkDetectionState.h"
#include "providers/StateContainer.h"

class ClockTimer;

/// The public-IP detection behind the dashboard's network card. A burst of
/// check requests runs one lookup 300 ms after the last; a late answer of a
/// superseded lookup changes nothing; an empty answer shows as failed after 2 s.
class NetworkDetection final : public AutoDisposeNotifierMixin<NetworkDetectionState>
{
public:
    static constexpr std::chrono::milliseconds debounce { 300 };
    static constexpr std::chrono::milliseconds failureDelay { 2000 };

    NetworkDetection() = default;
    ~NetworkDetection() override;

    NetworkDetectionState build(StateRef &ref) override;

    /// Schedules a check.
    void startCheck();

private:
    QCoro::Task<void> check();
    void resetSession();

    std::optional<bool> m_previousIsStart;
    std::optional<CancelToken> m_token;
    std::unique_ptr<ClockTimer> m_debounceTimer;
    std::unique_ptr<ClockTimer> m_timeoutTimer;
    int m_session = 0;
};

extern const NotifierProvider<NetworkDetection> networkDetectionProvider;
