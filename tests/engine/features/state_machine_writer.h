#pragma once
// Designer data of a state machine for tests: states with their entry, during and exit lists
// of the test module's record steps, and conditions with one test leaf answering a constant.

#include <cstdint>
#include <string>
#include <vector>

#include "support/designer_data_writer.h"

namespace feature_test {

// One list step: a record step with the tag, waiting the given frames.
struct Step {
    int32_t tag;
    int32_t frames = 0;
};
using Steps = std::vector<Step>;

struct Element {
    uint32_t id;
    bool condition = false;
    // State.
    uint32_t target = 0;
    int32_t interruptible = 0;
    int32_t parallel = 0;
    std::vector<Steps> lists;  // entry, during, exit
    // Condition.
    std::vector<uint32_t> targets;
    std::vector<int32_t> keys;
    int32_t answer = 0;
    int32_t trigger = 0;
    int32_t every = 0;
    std::string event;
    // Classes.
    uint32_t classHash = 0;
    uint32_t fallbackHash = 0;
};

Element State(uint32_t id, uint32_t target, std::vector<Steps> lists = {});
Element Condition(uint32_t id, std::vector<uint32_t> targets, std::vector<int32_t> keys, int32_t answer);
void WriteSteps(test_support::DesignerDataWriter& data, const Steps& steps);
// The machine's own data as its reader takes it: its name hash and the elements.
void WriteMachineData(test_support::DesignerDataWriter& data, const std::vector<Element>& elements);
// The machine's stream: its data, then the string "after".
std::vector<uint8_t> WriteMachine(const std::vector<Element>& elements);

} // namespace feature_test
