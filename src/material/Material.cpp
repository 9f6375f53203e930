/*
 * Holds the version number out of line, so raising it leaves includers of the header uncompiled.
 */
#include "Material.h"

int material::toolkitVersion()
{
    return 1;
}
