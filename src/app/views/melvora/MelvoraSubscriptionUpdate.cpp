/*
 * Finds the service's profile, updates or first imports its subscription, and reports the outcome.
 * The lookup's result is what the update expects as its second argument.
 */
#include "views/melvora/MelvoraSubscriptionUpdate.h"

#include "l10n/AppLocalizations.h"
#include "manager/appstate/SidebarServices.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"

// Returns a copy of the first match in list order.
std::optional<Profile> melvoraServiceProfile(SidebarServices &session, StateContainer &container)
{
    for (const Profile &profile : container.read(profilesProvider)) {
        if (session.isMelvoraProfile(profile))
            return profile;
    }
    return std::nullopt;
}

// The session and the profile are taken by value, so the coroutine's own copies stay valid while
// it is suspended.
QCoro::Task<bool> updateMelvoraSubscription(
    std::shared_ptr<SidebarServices> session, std::optional<Profile> serviceProfile)
{
    if (!serviceProfile) {
        auto importing = session->importMelvoraSubscription();
        const bool imported = co_await std::move(importing);
        co_return imported;
    }
    auto refreshing = session->refreshMelvoraProfile(*serviceProfile, true);
    const bool refreshed = co_await std::move(refreshing);
    co_return refreshed;
}

void tellMelvoraSubscriptionUpdate(SidebarServices &session, bool updated, QWidget *context)
{
    // The guide is tried on failure only; if it opened, the notice is skipped.
    if (!updated && session.melvoraGuideIfNoPlan(context))
        return;
    const AppLocalizations texts = AppLocalizations::current();
    session.showNotifier(updated ? texts.mvSubscriptionUpdated() : texts.mvUpdateFailedRetry());
}
