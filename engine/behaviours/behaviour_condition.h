#pragma once
// What the sectors read of a condition behaviour (kind 8): the pass it answers for and its
// priority, by which each sector keeps its conditions in order (higher first). The condition
// behaviour's evaluation builds on this class.

#include "engine/behaviours/behaviour.h"

#include <cstdint>

constexpr uint8_t kBehaviourKindCondition = 8;

class CQBehaviourCondition : public CQBehaviour {
public:
    explicit CQBehaviourCondition(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindCondition) {}

    // The sectors' condition pass evaluates an enabled condition of its pass key.
    virtual void UpdateCondition() {}

    int32_t passKey = 0;
    int16_t priority = 0;
    int32_t enabled = 1;
};
