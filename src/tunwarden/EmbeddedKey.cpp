/*
 * Returns the key bytes compiled in from CorePublicKey.inc, so another key needs a rebuild.
 */
#include "EmbeddedKey.h"

CoreSignature::PublicKey embeddedCorePublicKey()
{
    return {
#include "CorePublicKey.inc"
    };
}
