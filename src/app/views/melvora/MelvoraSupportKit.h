#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

#include "melvora/MelvoraOnboarding.h"

class MelvoraBannerDismissals;
class MelvoraRemoteConfig;
class MelvoraUpdateVersion;
class Preferences;
class QWidget;
struct MelvoraCsServices;
struct MelvoraServiceKit;

/// What the support, onboarding, banner and tour features work with. The
/// composition makes one; it outlives every page.
struct MelvoraSupportKit
{
    MelvoraServiceKit &service;
    MelvoraRemoteConfig &config;
    Preferences &preferences;
    MelvoraBannerDismissals &dismissals;
    /// The newest version the silent update check found.
    MelvoraUpdateVersion &updateVersion;
    /// The onboarding's steps against the service and the routes.
    MelvoraOnboardingFlow::Services onboarding;
    /// Makes the shop page current.
    std::function<void()> goToShop;
    /// The manual update check with its sheet.
    std::function<void()> manualCheckUpdate;
    /// Updates the service's subscription (imports it when there is none);
    /// true on success.
    std::function<QCoro::Task<bool>()> updateSubscription;
    /// The expired-plan notice or the onboarding; true when it showed one.
    std::function<bool(QWidget *context)> guideIfNoPlan;
    /// Opens the report-an-issue sheet over `context`; may be empty.
    std::function<void(QWidget *context)> showFeedbackSheet;
    /// What the live chat works with.
    std::shared_ptr<MelvoraCsServices> cs;
};

/// Opens the live chat from `context`.
void openMelvoraCs(MelvoraSupportKit &kit, QWidget *context);

/// Opens the plan onboarding sheet over `context`.
void openMelvoraOnboarding(MelvoraSupportKit &kit, QWidget *context);
