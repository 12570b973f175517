#pragma once
// Feature functions that test world nodes. Each is its own parameter block on the feature
// pattern; its execute function is the test.

#include <cstddef>
#include <cstdint>

#include "engine/features/core/feature_base.h"
#include "engine/registry/value_layout.h"

// ffAreNodesWithinDistance: whether two nodes lie closer than a distance.
constexpr uint32_t kAreNodesWithinDistanceHash = 0x6ad0cbb2;  // HashName("ffAreNodesWithinDistance")
constexpr uint32_t kAreNodesWithinDistanceLayout = 0x1e9c82f2;
constexpr float kAreNodesWithinDistanceDefault = 100.0f;

struct AreNodesWithinDistanceParams {
    NodeValue first;
    NodeValue second;
    float distance;
};
// Two Node values, then the distance, each at its own alignment.
static_assert(offsetof(AreNodesWithinDistanceParams, second) == NodeLayout(kNativePointerWidth).whole.size);
static_assert(offsetof(AreNodesWithinDistanceParams, distance) == 2 * NodeLayout(kNativePointerWidth).whole.size);

class ffAreNodesWithinDistance
    : public FeatureClass<ffAreNodesWithinDistance, CQFunctionActionParms, AreNodesWithinDistanceParams> {
public:
    static constexpr char kName[] = "ffAreNodesWithinDistance";
    static constexpr uint32_t kLayoutId = kAreNodesWithinDistanceLayout;
    static const PropertyView& View();
    static void SetDefaults(AreNodesWithinDistanceParams* p);
    // Both node references start empty, with no cached node.
    ffAreNodesWithinDistance();
};

// The parameters, in block order: the first node, the second node, the distance.
FeatureParamList AreNodesWithinDistanceParamList();
