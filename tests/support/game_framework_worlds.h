#pragma once
// The framework's standard worlds under the package names the game's start-up gives the
// front end, menus and game: what a copy of the game loads when it boots.

#include "support/framework_worlds.h"

#include <vector>

namespace test_support {

std::vector<FrameworkWorldRecord> GameFrameworkWorlds();

} // namespace test_support
