#pragma once
// One case of damaged framework feature actions in designer lists: stored entries of the
// framework's actions (and of names and modules no table has) whose parameter blocks are written
// whole or damaged (values cut short, values added, values of the wrong type, counts that lie,
// nested lists and conditions of their own), read into lists through the designer-data reader,
// bound to a menu scene, and run on a real menu set's runner for its pages, items, a component
// and plain nodes, with the menu layer's hooks installed. The fault is empty when every result
// stayed defined: the reader stayed inside its bytes, every entry it made belongs to the
// framework's table, a list written whole was read whole (each known entry made and enabled,
// each unknown one counted as skipped), and the set and its runner went without a trace.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct FrameworkActionCaseResult {
    std::string fault;
    uint32_t stored = 0;   // entries written
    uint32_t made = 0;     // entries the reader made
    uint32_t skipped = 0;  // entries it counted as skipped (nested lists' too)
    bool damaged = false;  // whether any block was damaged
};
FrameworkActionCaseResult RunFrameworkActionCase(std::mt19937& random);

} // namespace test_support
