#pragma once
// The comparison codes of the tests that compare a measured value with a reference.

#include <cstdint>

// Comparison codes: the measured value against the reference.
enum FeatureComparison : int32_t {
    kCompareAtMost = 0,
    kCompareBelow = 1,
    kCompareAtLeast = 2,
    kCompareAbove = 3,
    kCompareEqual = 4,
    kCompareNotEqual = 5,
};
// 1 when the comparison holds, 0 when not or for a code outside 0-5.
int CompareFeatureValues(int32_t code, int32_t measured, int32_t reference);
int CompareFeatureValues(int32_t code, float measured, float reference);
