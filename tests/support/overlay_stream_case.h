#pragma once
// One case of damaged overlay data, as a world file carries it: a base, texture or set overlay's
// designer stream written with random counts, kinds, modes and flags, then bytes flipped and the
// stream cut short, read in a world that renders through command buffers (so the material lists
// are read); or its entity record with random values. The overlay is then notified, refreshed
// and placed. The case fails when the reader runs past the stream, a list keeps more than its
// slots or the overlay's matrix is not finite. Needs the memory system.

#include <cstdint>
#include <memory>
#include <random>
#include <string>

namespace test_support {

struct OverlayStreamCaseResult {
    // 0 base, 1 texture, 2 set; an entity record instead of a stream.
    int kind = 0;
    bool entityRecord = false;
    // Empty when the case held; else what went wrong.
    std::string fault;
};

// The world, sector and pools the cases share; one lives while cases run.
class OverlayStreamCases {
public:
    OverlayStreamCases();
    ~OverlayStreamCases();
    OverlayStreamCases(const OverlayStreamCases&) = delete;
    OverlayStreamCases& operator=(const OverlayStreamCases&) = delete;

    OverlayStreamCaseResult Run(std::mt19937& random);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace test_support
