/*
 * Drives the onboarding sheet from trial status to loaded routes. fetchStatus() fills the state
 * that currentCase() turns into an offer, and applyTrial() continues into subscribeAndClose() when
 * there is something to import. Each step emits changed() after altering the flags, and
 * subscribeAndClose() ends either with finished() or with an error text that keeps the sheet open.
 */
#include "melvora/MelvoraOnboarding.h"

#include <QPointer>

#include "l10n/AppLocalizations.h"

using namespace Qt::StringLiterals;

MelvoraOnboardingCase melvoraOnboardingCase(
    bool trialApplied, bool statusFailed, const std::optional<MelvoraTrialStatus> &status)
{
    // Tested first because applyTrial() does not fetch the status again: m_status may still say
    // eligible, and the trial would be offered a second time.
    if (trialApplied)
        return MelvoraOnboardingCase::retryImport;
    if (statusFailed)
        return MelvoraOnboardingCase::statusFailed;
    if (status && status->hasActivePaidPlan)
        return MelvoraOnboardingCase::hasPlan;
    if (status && status->eligible)
        return MelvoraOnboardingCase::eligible;
    return MelvoraOnboardingCase::starter;
}

MelvoraOnboardingFlow::MelvoraOnboardingFlow(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

MelvoraOnboardingCase MelvoraOnboardingFlow::currentCase() const
{
    return melvoraOnboardingCase(m_trialApplied, m_statusFailed, m_status);
}

QCoro::Task<> MelvoraOnboardingFlow::fetchStatus()
{
    const QPointer<MelvoraOnboardingFlow> self(this);
    m_loading = true;
    m_statusFailed = false;
    Q_EMIT changed();
    const std::optional<QString> token = m_services.token ? m_services.token() : std::nullopt;
    // Without a token this is not a failure: m_statusFailed stays false and an earlier m_status is
    // kept. With none, the case becomes starter unless the trial was applied.
    if (!token || token->isEmpty() || !m_services.trialStatus) {
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    auto fetching = m_services.trialStatus(*token);
    std::optional<MelvoraTrialStatus> status = co_await std::move(fetching);
    if (!self)
        co_return;
    // A failed fetch also discards the earlier status, since m_status takes the empty result.
    m_statusFailed = !status.has_value();
    m_status = std::move(status);
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<> MelvoraOnboardingFlow::applyTrial()
{
    const QPointer<MelvoraOnboardingFlow> self(this);
    const std::optional<QString> token = m_services.token ? m_services.token() : std::nullopt;
    // m_busy is set before the first wait, so a second call during the request returns here.
    if (!token || token->isEmpty() || m_busy || !m_services.applyTrial)
        co_return;
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    auto applying = m_services.applyTrial(*token);
    const MelvoraActionResult result = co_await std::move(applying);
    if (!self)
        co_return;
    // The service refuses a second trial with "already have …": the account
    // has something to import, so the import runs without the trial flag.
    if (result.ok || result.message.contains(u"已有"_s)) {
        if (result.ok)
            m_trialApplied = true;
        // m_busy stays true across this handover; subscribeAndClose() clears it when it ends.
        auto importing = subscribeAndClose();
        co_await std::move(importing);
        co_return;
    }
    m_busy = false;
    m_error = result.message;
    Q_EMIT changed();
}

QCoro::Task<> MelvoraOnboardingFlow::subscribeAndClose()
{
    const QPointer<MelvoraOnboardingFlow> self(this);
    m_busy = true;
    m_error.reset();
    Q_EMIT changed();
    if (m_services.refreshUser) {
        auto refreshing = m_services.refreshUser();
        co_await std::move(refreshing);
    }
    // Three results matter here: true means the routes are loaded, false that a stored
    // subscription exists but its routes did not load, and nothing that an import is needed. False
    // therefore skips the import.
    std::optional<bool> routes;
    if (m_services.reloadStoredRoutes) {
        auto reloading = m_services.reloadStoredRoutes(true, true);
        routes = co_await std::move(reloading);
    }
    std::optional<bool> imported;
    bool outcome = routes.value_or(false);
    if (!routes.has_value()) {
        bool ok = false;
        if (m_services.importSubscription) {
            auto importing = m_services.importSubscription();
            ok = co_await std::move(importing);
        }
        imported = ok;
        outcome = false;
        if (ok && m_services.reloadStoredRoutes) {
            // The import has just succeeded, so this second attempt decides only whether
            // finished() carries the notice; it passes false for restart, unlike the first.
            auto reloading = m_services.reloadStoredRoutes(true, false);
            const std::optional<bool> after = co_await std::move(reloading);
            outcome = after.value_or(false);
        }
    }
    if (!self)
        co_return;
    m_busy = false;
    if (outcome) {
        Q_EMIT changed();
        Q_EMIT finished(true);
        co_return;
    }
    // A subscription exists but its routes are not loaded. For example, routes is empty, the
    // import returns true and the second reload returns false: outcome is false, imported is true,
    // and the sheet closes without the notice.
    if (imported.value_or(false) || routes.has_value()) {
        Q_EMIT changed();
        Q_EMIT finished(false);
        co_return;
    }
    // Reached only when there was no stored subscription and the import failed. The text depends
    // on whether the trial was activated in this flow.
    const AppLocalizations texts = AppLocalizations::current();
    m_error = m_trialApplied ? texts.mvActivatedImportFailed() : texts.mvSubscriptionImportFailedRetry();
    Q_EMIT changed();
}
