#pragma once

#include "models/OrderedMap.h"

/// Domains that must resolve through a trusted encrypted resolver whatever
/// the user's DNS settings say (Apple services, Reddit, the service's own
/// hosts), in the order they are laid over the stored nameserver policy.
[[nodiscard]] const TextMap &builtinNameserverPolicy();
