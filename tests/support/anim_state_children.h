#pragma once
// The children of an animation state node, in ring order, for tests that look at the shape of
// an actor's state tree.

#include <vector>

#include "engine/animation/anim_state_nodes.h"

namespace test_support {

inline std::vector<AnimStateNode*> StateChildren(const AnimStateNode* node)
{
    std::vector<AnimStateNode*> children;
    if (AnimStateNode* first = node != nullptr ? node->firstChild : nullptr) {
        AnimStateNode* at = first;
        do {
            children.push_back(at);
            at = at->next;
        } while (at != first);
    }
    return children;
}

} // namespace test_support
