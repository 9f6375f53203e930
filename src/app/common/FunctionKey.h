#pragma once

#include <variant>

#include <QString>

#include "enum/Enums.h"

/// Key of a debounced or throttled call: usually a FunctionTag, sometimes a
/// caller's own text (the override editors key by field).
using FunctionKey = std::variant<FunctionTag, QString>;
