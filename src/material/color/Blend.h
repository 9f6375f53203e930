#pragma once

#include <QRgb>

namespace material::Blend
{
    /// Moves `designColor`'s hue towards `sourceColor`'s by half their hue
    /// difference, at most 15 degrees, keeping its chroma and tone, so a
    /// fixed colour (a green "ok", an orange "warning") sits well beside the
    /// theme's primary.
    [[nodiscard]] QRgb harmonize(QRgb designColor, QRgb sourceColor);
}
