#pragma once
// The fixed name tables of the fuzzy models' designer data. The engine keeps names by pointer,
// so every name a model passes it comes from here.

#include <cstdint>

constexpr int32_t kFuzzyDifficultyCount = 3;
constexpr int32_t kFuzzySetNameCount = 13;
constexpr int32_t kFuzzyVariableNameCount = 41;

// The name at an index of each table, or null outside it.
const char* FuzzyDifficultyName(int32_t index);
const char* FuzzySetName(int32_t index);
const char* FuzzyVariableName(int32_t index);
