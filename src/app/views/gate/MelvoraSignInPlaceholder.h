#pragma once

class MelvoraAuthNotifier;
class QWidget;

/// A plain e-mail and password sign-in, until the full sign-in page is in
/// place: signs in through the session and shows its error.
[[nodiscard]] QWidget *makeMelvoraSignInPlaceholder(MelvoraAuthNotifier &auth, QWidget *parent);
