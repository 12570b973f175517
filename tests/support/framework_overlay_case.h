#pragma once
// One case of the framework's overlay-based designer data as a damaged world file could give
// it: a string or texture populator over random rows (row classes, empty rows, counts, heap
// ids), a player overlay whose record names random nodes (overlays of every kind, nodes that do
// not exist) with random indices and heaps, or an enrolment display under a random HCI mode
// and heap, run through its messages. The case fails when a populator reads a row of another
// class into an entry, builds when its first row is of another class or leaves an entry out,
// when a player overlay takes an overlay of the wrong class, or when the enrolment display
// starts under mode 0 or does not start under any other. Needs the memory system.

#include <cstdint>
#include <random>
#include <string>

namespace test_support {

struct FrameworkOverlayCaseResult {
    const char* kind = "";  // "string populator", "texture populator", "player overlay", "enrolment"
    // Empty when the case held; else what went wrong.
    std::string fault;
};

FrameworkOverlayCaseResult RunFrameworkOverlayCase(std::mt19937& random);

} // namespace test_support
