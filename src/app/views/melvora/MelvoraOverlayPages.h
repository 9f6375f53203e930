#pragma once

#include <QWidget>

#include <functional>

#include "manager/appstate/ShellState.h"

struct MelvoraServiceKit;

/// The account page laid over the desktop page area for `overlay` (user
/// centre, referral rewards, announcements) in its ContentOverlayScope,
/// whose close action is `close`; nullptr for an overlay of another screen.
[[nodiscard]] QWidget *makeMelvoraOverlayPage(
    MelvoraServiceKit &kit, ContentOverlay overlay, std::function<void()> close, QWidget *parent);
