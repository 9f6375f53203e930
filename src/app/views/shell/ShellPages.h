#pragma once

#include <memory>

class Navigation;

/// The navigation table with the pages this build has: each page of a
/// later screen is a placeholder until the screen exists.
[[nodiscard]] std::shared_ptr<Navigation> makeShellNavigation();
