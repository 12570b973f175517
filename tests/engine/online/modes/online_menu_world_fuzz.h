#pragma once
// The online menu world's run of damaged channels and slot contents (online_menu_world_fixture.h)
// as one case of the worlds' fuzz program: the fixture set up, the run, the fixture taken down.

#include <random>
#include <string>

namespace resource_tests {
namespace online_menu_world {

// What went wrong, or nothing.
std::string RunOnlineMenuWorldDamageCase(std::mt19937& random);

} // namespace online_menu_world
} // namespace resource_tests
