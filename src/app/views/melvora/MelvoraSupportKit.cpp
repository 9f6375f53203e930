/*
 * Opens the onboarding sheet and the live chat from the shared kit, copying or pointing at the
 * services each needs.
 */
#include "views/melvora/MelvoraSupportKit.h"

#include <QWidget>

#include "melvora/MelvoraRemoteConfig.h"
#include "views/melvora/MelvoraCsPanel.h"
#include "views/melvora/MelvoraOnboardingSheet.h"
#include "views/melvora/MelvoraServiceKit.h"

void openMelvoraOnboarding(MelvoraSupportKit &kit, QWidget *context)
{
    if (!context)
        return;
    MelvoraOnboardingServices services {
        .container = kit.service.container,
        .flow = kit.onboarding,
        .text
        = [config = &kit.config](const QString &key, const QString &fallback) { return config->text(key, fallback); },
        .goToShop = kit.goToShop,
        .notify = kit.service.notify,
    };
    // `context` bounds the completion callback, which has nothing left to do.
    QCoro::connect(showMelvoraOnboarding(context, std::move(services)), context, [] {});
}

void openMelvoraCs(MelvoraSupportKit &kit, QWidget *context)
{
    // Without chat services the call does nothing.
    if (kit.cs)
        MelvoraCsPanel::open(kit.cs, context);
}
