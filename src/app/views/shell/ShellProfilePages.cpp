// The add-profile sheet and the profile preview in the running client.

#include "actions/GlobalState.h"
#include "actions/ProfilesAction.h"
#include "actions/SetupAction.h"
#include "providers/StateContainer.h"
#include "views/profiles/AddProfileView.h"
#include "views/profiles/PreviewProfileView.h"
#include "views/shell/ShellPages.h"

// Copies the two pointers out of `context`, so the returned factory can still run when `context`
// itself is gone. Each call builds a new page with no parent passed, which leaves placing it to
// the caller.
std::function<QWidget *(const Profile &)> shellPreviewPage(const ShellPageContext &context)
{
    SetupAction *setup = context.setup;
    // Only the setup action is required, as it builds the config; `global` is handed on as it
    // stands, even when null.
    if (!setup)
        return {};
    GlobalState *global = context.global;
    return [setup, global](const Profile &profile) -> QWidget * {
        return new PreviewProfileView(profile,
            { .buildConfig = [setup](ProfileId id) { return setup->getProfileWithId(id); }, .global = global });
    };
}

std::function<QWidget *()> shellAddProfilePage(const ShellPageContext &context)
{
    ProfilesAction *profiles = context.profiles;
    GlobalState *global = context.global;
    StateContainer *container = context.container;
    // `container` is needed as the context object the flows below are connected to.
    if (!profiles || !global || !container)
        return {};
    // The flows outlive the sheet (they close it), so they run on the
    // state's lifetime rather than the sheet's.
    return [profiles, global, container]() -> QWidget * {
        // Each hook starts its task and returns at once. The empty continuation means nothing here
        // reacts when a flow ends.
        return new AddProfileView({
            .global = global,
            .addFromQrCode
            = [profiles, container] { QCoro::connect(profiles->addProfileFormQrCode(), container, [] {}); },
            .addFromFile = [profiles, container] { QCoro::connect(profiles->addProfileFormFile(), container, [] {}); },
            .addFromUrl
            = [profiles, container](
                  const QString &url) { QCoro::connect(profiles->addProfileFormURL(url), container, [] {}); },
        });
    };
}
