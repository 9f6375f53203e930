#pragma once

#include <functional>

#include <QPointer>
#include <QWidget>

class Clock;
class MelvoraAuthNotifier;
class StateContainer;
class UiHost;

/// Guides an account without a usable plan: an expired plan to the shop with
/// a notice, no plan at all to the plan onboarding.
class MelvoraPlanGuide final
{
public:
    using OpenOnboarding = std::function<void(QWidget *context)>;
    using DefaultContext = std::function<QWidget *()>;

    struct Dependencies
    {
        MelvoraAuthNotifier &auth;
        StateContainer &container;
        UiHost &ui;
        Clock &clock;
        /// The plan onboarding sheet on `context`; without it there is no
        /// guidance for an account that never had a plan.
        OpenOnboarding openOnboarding {};
        /// The navigator's context when the caller gives none.
        DefaultContext defaultContext {};
    };

    explicit MelvoraPlanGuide(Dependencies dependencies);
    /// What it was given, for the composition's check of its hooks.
    [[nodiscard]] const Dependencies &dependencies() const { return m_deps; }

    /// True when it showed guidance.
    bool guideIfNoPlan(QWidget *context = nullptr);
    /// Selects the shop page.
    void goToShop();
    void openOnboarding(QWidget *context);
    /// Sets the onboarding sheet once the pages that hold it exist.
    void setOpenOnboarding(OpenOnboarding open) { m_deps.openOnboarding = std::move(open); }

private:
    Dependencies m_deps;
};
