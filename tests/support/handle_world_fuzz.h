#pragma once
// One case of damaged pointer-handle designer data on a menu page: trigger, analogue, fixed-grip,
// free-form, slot-list and switch handles whose records a random draw damages (missing grips,
// switch ends, bounds, destinations and slot templates, slot counts up to 255, more than 1000
// slot nodes, intervals and radii of 0, negative or not a number, destinations past four and
// disabled ones), collected and started by their page, held and dragged by a scripted cursor
// under random clock steps, reset, disabled and shut down. The fault is empty when every result
// stayed defined: the chosen destination and slot are members, progress lies in 0..1, grips stay
// finite, and nothing is left on the runner after shutdown.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct HandleWorldCaseResult {
    std::string fault;
    uint32_t handles = 0;
    bool held = false;
};
HandleWorldCaseResult RunHandleWorldCase(std::mt19937& random);

} // namespace test_support
