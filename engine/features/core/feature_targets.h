#pragma once
// What execute functions share: turning a Node parameter into the node or behaviour it names,
// seen from the action's node, and the comparison codes of the tests that compare a measured
// value with a reference.

#include <cstdint>

#include "engine/registry/value_layout.h"

class CQActionContext;
class CQBehaviour;
class CQWorldNode;

// The node the parameter names, with the action's node as the context (its cached node while
// that is still there, else a lookup by name); null when nothing answers.
CQWorldNode* FeatureNode(const NodeValue& value, CQActionContext* context);
// The same without a context node: looked up in the current world.
CQWorldNode* FeatureNodeInCurrentWorld(const NodeValue& value);
// The behaviour of the kind on the named node, else on the node a node reference placed there.
CQBehaviour* FeatureBehaviour(const NodeValue& value, uint8_t kind, CQActionContext* context);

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
