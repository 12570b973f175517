#pragma once
// Random damage for the fuzz tests of designer records and their resources: the same kinds of
// damage and the same random designer values wherever a reader of designer data is fuzzed.

#include <cstdint>
#include <random>
#include <vector>

namespace test_support {

// Up to maxDamages changes: a flipped bit, a telling word (0, 1, -1, the size, the entries'
// offset ...) planted at an aligned place, a random byte, or a new length up to 15 bytes longer.
void DamageBytes(std::mt19937& random, std::vector<uint8_t>& bytes, int maxDamages, uint32_t entriesAt);

// Fewer than valueLimit designer values of random types (small and large integers, hashes,
// floats, strings of the text or of up to textLimit - 1 letters, single raw bytes), with one
// byte sometimes overwritten.
std::vector<uint8_t> RandomDesignerValues(std::mt19937& random, bool binary, int valueLimit, const char* text,
                                          int textLimit);

} // namespace test_support
