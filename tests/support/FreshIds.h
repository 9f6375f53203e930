#pragma once

#include <QtGlobal>

#include "common/Clock.h"
#include "common/Snowflake.h"

/// The tests' own id generator, on the system clock as the app's is.
inline Snowflake &freshIds()
{
    static Snowflake ids(Clock::system());
    return ids;
}

/// A fresh time-ordered id for a record a test makes, as the app's id
/// generator would draw it.
inline qint64 freshId()
{
    return freshIds().id();
}
