#pragma once

#include <QtGlobal>

#include "common/Clock.h"
#include "common/Snowflake.h"

/// A fresh time-ordered id for a record a test makes, as the app's id
/// generator would draw it.
inline qint64 freshId()
{
    static Snowflake ids(Clock::system());
    return ids.id();
}
