/*
 * Finds the page stack for a context widget and pushes the page with the transition and duration
 * of the current layout.
 */
#include "manager/appstate/ui/BaseNavigator.h"

#include <QWidget>

#include "navigation/PageStack.h"
#include "providers/RuntimeState.h"

namespace
{
    QCoro::Task<QVariant> baseNavigatorNothing()
    {
        co_return QVariant();
    }
}

QCoro::Task<QVariant> BaseNavigator::push(StateContainer &container, const QWidget *context, QWidget *page)
{
    material::PageStack *navigator = material::PageStack::of(context);
    // The lookup may find nothing when the context is itself the page stack, so that case is tried
    // second.
    if (!navigator && context)
        navigator = qobject_cast<material::PageStack *>(const_cast<QWidget *>(context));
    if (!navigator) {
        // Ownership of the page passes in with the call, so the caller must not use it afterwards.
        delete page;
        return baseNavigatorNothing();
    }
    // Read once, without following later changes: pushed routes keep theirs.
    if (container.read(isMobileViewProvider))
        return navigator->push(page, material::PageTransition::sharedAxis, mobileRouteDuration);
    return navigator->push(page, material::PageTransition::fadeIn, desktopRouteDuration);
}
