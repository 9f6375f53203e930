#pragma once

#include <QString>

#include "InMemoryCredentialStore.h"
#include "MelvoraTestSupport.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraTokenStore.h"

/// The service API over a `Transport` of the test's own, and a signed-out
/// session on it: the token store on an in-memory keyring, the transition
/// coordinator and the sign-in state. The panel's one built-in base is
/// https://a.melvora.com.
template <typename Transport> class MelvoraSessionRig
{
public:
    MelvoraSessionRig() { rig.hosts.setBuiltInBasesForTest({ QStringLiteral("https://a.melvora.com") }); }

    Transport transport;
    MelvoraApiRig rig { transport };
    InMemoryCredentialStore keyring;
    MelvoraTokenStore tokens { keyring, rig.preferences, rig.dir.filePath(QStringLiteral("melvora-token")), rig.log };
    MelvoraSubscriptionCoordinator coordinator;
    MelvoraAuthNotifier auth { rig.api, tokens, coordinator, Clock::system() };
};
