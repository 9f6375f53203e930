/*
 * Pairs the window's fields with their JSON keys and works out the opening size.
 */
#include "models/WindowProps.h"

#include <algorithm>

#include "models/FieldTable.h"

namespace
{
    const auto windowFields = std::tuple(field(&WindowProps::width, "width"), field(&WindowProps::height, "height"),
        field(&WindowProps::top, "top"), field(&WindowProps::left, "left"));
}

MELVORA_RECORD_JSON_NULL_AS_DEFAULTS(WindowProps, windowFields)
MELVORA_RECORD_TEXT_AND_HASH(WindowProps, windowFields)

QSizeF WindowProps::size() const
{
    // One unset side discards the other: 1200 x 0 gives 1040 x 760, while 800 x 700 gives 900 x
    // 700.
    if (width <= 0 || height <= 0)
        return { 1040, 760 };
    return { std::max(width, minWidth), std::max(height, minHeight) };
}
