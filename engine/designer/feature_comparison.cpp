#include "engine/designer/feature_comparison.h"

namespace {

template <class T>
int Compare(int32_t code, T measured, T reference)
{
    switch (code) {
    case kCompareAtMost:
        return measured <= reference ? 1 : 0;
    case kCompareBelow:
        return measured < reference ? 1 : 0;
    case kCompareAtLeast:
        return measured >= reference ? 1 : 0;
    case kCompareAbove:
        return measured > reference ? 1 : 0;
    case kCompareEqual:
        return measured == reference ? 1 : 0;
    case kCompareNotEqual:
        return measured != reference ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace

int CompareFeatureValues(int32_t code, int32_t measured, int32_t reference)
{
    return Compare(code, measured, reference);
}

int CompareFeatureValues(int32_t code, float measured, float reference)
{
    return Compare(code, measured, reference);
}
