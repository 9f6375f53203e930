#pragma once

#include "color/Hct.h"

/// Dark yellow-greens are widely disliked; such colours get lightened.
namespace material::DislikeAnalyzer
{
    bool isDisliked(const Hct &hct);
    /// The colour itself, or a light version of it when it is disliked.
    Hct fixIfDisliked(const Hct &hct);
}
