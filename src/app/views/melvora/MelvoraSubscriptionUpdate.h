#pragma once

#include <QCoroTask>

#include <memory>
#include <optional>

#include "models/Profile.h"

class QWidget;
class SidebarServices;
class StateContainer;

/// The profile the service's subscription went into, if there is one.
[[nodiscard]] std::optional<Profile> melvoraServiceProfile(SidebarServices &session, StateContainer &container);

/// Downloads the service's subscription again into `serviceProfile`, or
/// imports it when there is none yet; true when that worked.
[[nodiscard]] QCoro::Task<bool> updateMelvoraSubscription(
    std::shared_ptr<SidebarServices> session, std::optional<Profile> serviceProfile);

/// Tells the user how an update ended. A failure for an account without a
/// usable plan opens the plan guide over `context` instead of the notice.
void tellMelvoraSubscriptionUpdate(SidebarServices &session, bool updated, QWidget *context);
