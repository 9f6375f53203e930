#pragma once

namespace material
{
    /// Version of the toolkit; bumps when a look changes.
    int toolkitVersion();
}
