#pragma once
// The movement half of a game frame for the benchmarks: blocks of per-node data whose nodes
// each run a move, a rotation and a shake that never end, stepped once a frame.

#include "engine/world/world_node.h"
#include "game/world/custom_user_data.h"

#include <vector>

class MovementSlotsLoad {
public:
    // One block per node, each running its three kinds back and forth round the node's place.
    void Start(CQWorldNode* const* nodes, int count)
    {
        blocks_.assign(size_t(count), WendralCustomUserData{});
        for (int i = 0; i < count; ++i) {
            WendralCustomUserData& data = blocks_[size_t(i)];
            data.Init();
            const Transform* at = nodes[i] != nullptr ? nodes[i]->TransformField() : nullptr;
            const Vector3 from = at != nullptr ? at->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
            WendralMovementBlock move{};
            move.node = nodes[i];
            move.duration = 1.0f + 0.1f * float(i);
            move.endMode = kAnimationEndBackAndForth;
            move.easing = i % 4;
            move.start[0] = from.x;
            move.start[1] = from.y;
            move.end[0] = from.x + 50.0f;
            move.end[1] = from.y - 30.0f;
            data.movements.Start(kMovementMove, move);
            WendralMovementBlock rotate{};
            rotate.node = nodes[i];
            rotate.duration = 2.0f;
            rotate.endMode = kAnimationEndContinue;
            rotate.start[3] = 1.0f;
            rotate.end[2] = 0.38268343f;  // an eighth of a turn about z
            rotate.end[3] = 0.92387953f;
            data.movements.Start(kMovementRotate, rotate);
            WendralMovementBlock shake{};
            shake.node = nodes[i];
            shake.duration = 3.0f;
            shake.endMode = kAnimationEndContinue;
            shake.start[0] = from.x;
            shake.start[1] = from.y;
            shake.end[0] = 2.0f;
            shake.end[1] = 2.0f;
            shake.randomRange = 1.0f;
            shake.interval = 0.05f;
            data.movements.Start(kMovementShake, shake);
        }
    }
    // One frame: every block's movements stepped by dt.
    void Frame(float dt)
    {
        for (WendralCustomUserData& data : blocks_)
            data.movements.Update(dt);
    }
    int Count() const { return int(blocks_.size()); }

private:
    std::vector<WendralCustomUserData> blocks_;
};
