#pragma once

#include "color/ColorScheme.h"

#include <QPalette>
#include <QString>

namespace material
{
    /// The app-wide look of Qt's own widgets, derived from a colour scheme.
    namespace ApplicationStyle
    {
        QPalette palette(const ColorScheme &scheme);

        /// One style sheet for the standard widgets the toolkit does not draw
        /// itself (tool tips, scroll bars, plain text inputs, menus, sliders).
        QString styleSheet(const ColorScheme &scheme);
    }
}
