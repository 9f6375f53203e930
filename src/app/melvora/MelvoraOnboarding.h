#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

#include "melvora/MelvoraAccountModels.h"
#include "melvora/MelvoraApi.h"

/// What the plan onboarding offers, first match wins.
enum class MelvoraOnboardingCase
{
    retryImport, ///< the trial was activated here; only the import is left
    statusFailed, ///< the status could not be read; retry
    hasPlan, ///< a paid plan is active: import its nodes
    eligible, ///< the free trial, or the starter pack in the shop
    starter, ///< the starter pack, or a refresh after buying
};

/// A paid plan beats trial eligibility; a missing status counts as neither.
[[nodiscard]] MelvoraOnboardingCase melvoraOnboardingCase(
    bool trialApplied, bool statusFailed, const std::optional<MelvoraTrialStatus> &status);

/// The state and steps of the plan onboarding sheet: fetch the trial status,
/// activate the trial, import the subscription and load its routes. One runs
/// at a time; results that arrive after the owner is gone are dropped.
class MelvoraOnboardingFlow final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MelvoraOnboardingFlow)

public:
    struct Services
    {
        /// The session's token now.
        std::function<std::optional<QString>()> token;
        std::function<QCoro::Task<std::optional<MelvoraTrialStatus>>(QString token)> trialStatus;
        std::function<QCoro::Task<MelvoraActionResult>(QString token)> applyTrial;
        /// Refreshes the signed-in user and the subscription link.
        std::function<QCoro::Task<>()> refreshUser;
        /// Nothing when no stored service subscription belongs to the
        /// session; else whether the service's routes are loaded.
        std::function<QCoro::Task<std::optional<bool>>(bool onlyIfEmpty, bool restart)> reloadStoredRoutes;
        /// True when the service's subscription was imported.
        std::function<QCoro::Task<bool>()> importSubscription;
    };

    /// How an import ended.
    enum class Outcome
    {
        stay, ///< the import failed; the error text says so
        closeWithNotice, ///< the routes are loaded: tell the user to connect
        closeSilently, ///< imported, but the routes did not load
    };

    explicit MelvoraOnboardingFlow(Services services, QObject *parent = nullptr);

    [[nodiscard]] MelvoraOnboardingCase currentCase() const;
    [[nodiscard]] const std::optional<MelvoraTrialStatus> &trialStatus() const { return m_status; }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool statusFailed() const { return m_statusFailed; }
    [[nodiscard]] bool trialApplied() const { return m_trialApplied; }
    [[nodiscard]] bool isBusy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }

    QCoro::Task<> fetchStatus();
    /// Activates the trial, then imports; an "already have" refusal imports
    /// too.
    QCoro::Task<> applyTrial();
    /// Imports and loads the routes; finished() tells the sheet to close.
    QCoro::Task<> subscribeAndClose();

Q_SIGNALS:
    void changed();
    /// The sheet closes; `withNotice`: the user is told to press connect.
    void finished(bool withNotice);

private:
    Services m_services;
    std::optional<MelvoraTrialStatus> m_status;
    bool m_loading = true;
    bool m_statusFailed = false;
    bool m_trialApplied = false;
    bool m_busy = false;
    std::optional<QString> m_error;
};
