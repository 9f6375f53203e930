#pragma once

#include "CoreSignature.h"

/// The public key the core must be signed with, fixed when the daemon is built.
[[nodiscard]] CoreSignature::PublicKey embeddedCorePublicKey();
