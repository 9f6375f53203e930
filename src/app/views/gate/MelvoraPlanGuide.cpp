/*
 * Decides between a notice with a jump to the shop and the onboarding, from the user in the auth
 * state at the time of the call. The onboarding hook may be empty or set later, so it is checked
 * at each use.
 */
#include "views/gate/MelvoraPlanGuide.h"

#include "actions/UiHost.h"
#include "common/Clock.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraPlanRules.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"

MelvoraPlanGuide::MelvoraPlanGuide(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

bool MelvoraPlanGuide::guideIfNoPlan(QWidget *context)
{
    const std::optional<MelvoraUser> &user = m_deps.auth.state().user;
    if (!melvoraUserLacksPlan(user, m_deps.clock))
        return false;
    // The caller's widget wins over the default one. Without either the result is false before
    // anything is shown, even for an expired plan, whose notice does not use the widget.
    QWidget *over = context ? context : (m_deps.defaultContext ? m_deps.defaultContext() : nullptr);
    if (!over)
        return false;
    if (melvoraPlanExpired(user, m_deps.clock)) {
        const AppLocalizations texts = AppLocalizations::current();
        m_deps.ui.showNotifier(melvoraIsTrialPlan(user) ? texts.mvTrialExpiredBanner() : texts.mvPlanExpiredBanner());
        goToShop();
        return true;
    }
    if (!m_deps.openOnboarding)
        return false;
    m_deps.openOnboarding(over);
    return true;
}

void MelvoraPlanGuide::goToShop()
{
    m_deps.container.notifier(currentPageLabelProvider).setValue(PageLabel::shop);
}

void MelvoraPlanGuide::openOnboarding(QWidget *context)
{
    if (m_deps.openOnboarding)
        m_deps.openOnboarding(context);
}
