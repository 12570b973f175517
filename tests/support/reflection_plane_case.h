#pragma once
// One case of damaged reflection-plane data as a world file might carry it: two to five plain
// or layered planes whose designer instances hold random values (modes, colours, alpha tests,
// transparency, texture rectangles, sides of any size and not finite ones, axes outside 0-2),
// placed near each other, staged through their sector, culled from a random camera and their
// layers' fade colours worked out. The case fails on a layer set, blend code or alpha test
// outside what the planes make, a member in no record or in two, or records, ring entries or
// the colour-write lock left behind. Needs the memory system.

#include <random>
#include <string>

namespace test_support {

struct ReflectionPlaneCaseResult {
    const char* kind = "";  // "one group" or "several groups"
    std::string fault;
};

ReflectionPlaneCaseResult RunReflectionPlaneCase(std::mt19937& random);

} // namespace test_support
