#pragma once

// Value semantics for free JSON values held by records (message data, result
// data): deep equality that ignores the key order of objects, a hash that
// agrees with it, and the records' text form of a value.

#include <QString>

#include <cstddef>

#include "json/JsonFwd.h"

/// Equal as JSON values; objects compare by their entries, whatever their order.
bool jsonDeepEquals(const Json &lhs, const Json &rhs);

/// Hash consistent with jsonDeepEquals.
size_t jsonDeepHash(const Json &value, size_t seed = 0);

/// Text form of a value inside a record's text: texts as they are, null as
/// "null", lists as "[a, b]", objects as "{key: value}".
QString jsonValueText(const Json &value);
