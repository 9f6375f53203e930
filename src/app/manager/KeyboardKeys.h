#pragma once

#include <QString>

/// Physical keys by their USB HID usage code (keyboard page 7: 0x70004 is A).
namespace KeyboardKeys
{
    /// The label a binding shows for a key; "Unknown" for a key without one.
    [[nodiscard]] QString label(qint64 usage);
}
