#pragma once

// A record must not reach up into the store.
#include "common/Helper.h"
#include "database/Store.h"

struct Record
{
};
