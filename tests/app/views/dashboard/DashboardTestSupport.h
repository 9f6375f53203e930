/*
 * Shared fixture for the dashboard tests. A test calls build() to get a container and services
 * tied to it, then hands a copy of those services to a card. The service callbacks write to lists
 * in the fixture, so the test can read back what a card asked for.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "FakeClock.h"
#include "Wait.h"
#include "WidgetTestSupport.h"
#include "common/Debouncer.h"
#include "l10n/AppLocalizations.h"
#include "models/Profile.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"
#include "views/dashboard/DashboardServices.h"

/// A window with a state container, a fake clock and services that record
/// what the cards ask for.
class DashboardFixture : public WidgetTestSupport::WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        AppLocalizations::load(Locale(QStringLiteral("en")));
        // Set before build(), which passes these services to the container.
        stateServices.clock = &clock;
    }

    void TearDown() override
    {
        // The window goes first because its cards hold services with a raw pointer to the
        // container.
        window.reset();
        container.reset();
        WindowTest::TearDown();
    }

    /// Builds the container (with `overrides`) and the services over it.
    void build(const std::vector<StateOverride> &overrides = {}, bool withProfile = true)
    {
        std::vector<StateOverride> all = overrides;
        if (withProfile) {
            Profile profile;
            profile.id = ProfileId(1);
            profile.label = QStringLiteral("mine");
            all.push_back(profilesProvider.overrideWithValue(SharedList<Profile>({ profile })));
        } else {
            all.push_back(profilesProvider.overrideWithValue(SharedList<Profile>()));
        }
        // A second call destroys the previous container, so a window built over it must be gone by
        // then.
        container = std::make_unique<StateContainer>(stateServices, all);
        services.container = container.get();
        services.clock = &clock;
        services.debouncer = &debouncer;
        // Bools are written as digits: a call with true and false is recorded as "1 0".
        services.updateStatus
            = [this](bool start, bool isInit) { statusCalls.append(QStringLiteral("%1 %2").arg(start).arg(isInit)); };
        // Reads the field at call time, so a test can set it after build() and a card with copied
        // services still sees it.
        services.lastTunnelConflictAt = [this] { return conflictAt; };
        services.lastStartFailureAt = [this] { return startFailureAt; };
        services.showNotifier = [this](const QString &text) { notices.append(text); };
        // Besides recording the call, this one applies the mode to the config in the container, so
        // state read afterwards has the new mode.
        services.changeMode = [this](Mode mode) {
            modeCalls.append(enumName(mode));
            container->notifier(patchClashConfigProvider).update([mode](PatchClashConfig config) {
                config.mode = mode;
                return config;
            });
        };
    }

    // Declared before the debouncer, which takes a reference to it on construction, and so also
    // destroyed after it.
    FakeClock clock;
    Debouncer debouncer { clock };
    StateServices stateServices;
    std::unique_ptr<StateContainer> container;
    DashboardServices services;
    QStringList statusCalls;
    QStringList notices;
    QStringList modeCalls;
    std::optional<QDateTime> conflictAt;
    std::optional<QDateTime> startFailureAt;
};
