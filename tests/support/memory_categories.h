#pragma once
// Memory categories that tests point at a heap of their own, by their index in the category table.

namespace test_support {

constexpr int kCategorySimulation = 52;  // "Simulation"

} // namespace test_support
