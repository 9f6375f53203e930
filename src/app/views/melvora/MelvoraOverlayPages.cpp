/*
 * Builds the account page that belongs to an overlay and wraps it in a scope, through which the
 * page can close itself.
 */
#include "views/melvora/MelvoraOverlayPages.h"

#include "views/melvora/MelvoraInvitePage.h"
#include "views/melvora/MelvoraNoticePage.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/melvora/MelvoraUserCenterPage.h"

QWidget *makeMelvoraOverlayPage(
    MelvoraServiceKit &kit, ContentOverlay overlay, std::function<void()> close, QWidget *parent)
{
    QWidget *page = nullptr;
    switch (overlay) {
    case ContentOverlay::userCenter:
        page = new MelvoraUserCenterPage(kit);
        break;
    case ContentOverlay::invite:
        page = new MelvoraInvitePage(kit);
        break;
    case ContentOverlay::notice:
        page = new MelvoraNoticePage(kit);
        break;
    default:
        // Returns before anything is created, so the caller must expect nullptr for overlays such
        // as the support chat.
        return nullptr;
    }
    return new ContentOverlayScope(page, std::move(close), parent);
}
