/*
 * Declares an empty struct on top of the common header.
 */
#pragma once

#include "common/Helper.h"

struct Store
{
};
