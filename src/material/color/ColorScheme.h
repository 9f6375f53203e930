#pragma once

#include <QRgb>

namespace material
{
    /// Dynamic colour-scheme variants.
    enum class SchemeVariant
    {
        tonalSpot,
        fidelity,
        monochrome,
        neutral,
        vibrant,
        expressive,
        content,
        rainbow,
        fruitSalad,
    };
}
