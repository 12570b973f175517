#pragma once
// The reference-point behaviour (kind 31): a behaviour with nothing beyond the base, on which
// transitions, logic behaviours and other framework and game classes build. A lone reference
// point that nothing drives switches its updates off and leaves its node enabled only when the
// node follows another.

#include "engine/world/behaviour.h"

#include <cstdint>

class CQBehaviourRefPoint : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourRefPoint";

    explicit CQBehaviourRefPoint(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindRefPoint) {}

    // HashName of the class name, computed once.
    static uint32_t GetTypeId();
    // True for its own type id and the base's.
    bool IsA(uint32_t typeId) const override;
    // At stage 0 a reference point created under its own class name, alone on a node without
    // an action list and without the keep-updates flag, clears its six update callbacks and
    // enables the node only when it has an attachment (hidden, not recursive). Other stages
    // do nothing.
    int Notify(CQMode_World* world, int stage) override;
};

// The node flag under which a lone reference point keeps its updates.
constexpr uint32_t kNodeFlagRefPointKeepsUpdates = 0x200000;
