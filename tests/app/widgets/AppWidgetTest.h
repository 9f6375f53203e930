#pragma once

#include "WidgetTestSupport.h"

/// A shown top-level window with the theme applied and animations off;
/// tests that watch an animation turn the scale back up themselves.
using AppWidgetTest = WidgetTestSupport::WindowTest;
