#pragma once
// The dense rows of one contact island of boxes stacked in a column on a static floor: four
// corner contacts per touching pair, normal rows only, as the constraint passes lay them out
// (contacts bottom up, the upper box as actor A). Made directly from the boxes' masses and
// inertias, so solver tests and benchmarks get realistic matrices without stepping a world.

#include <cstdint>
#include <vector>

namespace test_support {

struct StackIsland {
    int32_t rows = 0;
    std::vector<float> matrix;   // rows x rows, J M^-1 J^T
    std::vector<float> rhs;      // b: the relative normal velocity of each contact
    std::vector<int32_t> flags;  // unilateral contact rows
};

// `boxes` unit cubes of mass 1 (4 rows per box); contact points and the boxes' velocities carry
// a small jitter from the seed, so no two islands are alike and the pivots are not all equal.
StackIsland MakeStackIsland(int32_t boxes, uint32_t seed);

} // namespace test_support
