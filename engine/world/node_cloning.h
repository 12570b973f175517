#pragma once
// Clone names: node names exist only as name hashes, so a pattern with at most one "%s" works
// on the hash. Text after "%s" continues the source's hash; a pattern without it hashes its
// own text; a unique clone continues over "_r<n>" with the next value of a counter shared by
// the whole program.

#include <cstdint>

// Each part of a pattern keeps at most this many characters.
constexpr int kClonePatternPartLength = 31;

// The name hash of a clone of the node named `sourceHash`; counter is appended when unique.
uint32_t CloneNameHash(uint32_t sourceHash, const char* pattern, int unique, uint32_t counter);
// The unique-name counter's value, advanced under the kernel lock.
uint32_t TakeUniqueCloneNumber();
