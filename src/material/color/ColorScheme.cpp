#include "color/ColorScheme.h"
