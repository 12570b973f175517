#pragma once
// For the desktop tests that hear the game's sound objects on the real device: a placed node for
// each object, and real time run through the sound context a frame every 10 ms or so (the scene's
// clock follows the real one, so a loaded machine sleeps longer).

#include "engine/resources/sound_context.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "support/entity_class_support.h"
#include "support/sound_bank_scene.h"

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace sound_tone_rig {

// A shown top-level node of `sector` at the origin, kept in `nodes` for the test to free.
inline CQWorldNode* PlacedNode(CQSector* sector, std::vector<CQWorldNode*>* nodes)
{
    CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
    auto* t = new Transform(0);
    t->AddRef(0);
    node->TransformField() = t;
    node->BaseTransform() = t;
    nodes->push_back(node);
    return node;
}

inline void RunSoundFrames(int ms, CQSoundContext* context)
{
    const auto start = std::chrono::steady_clock::now();
    const uint64_t startTicks = sound_bank_test::g_ticks;
    for (;;) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (elapsed >= ms)
            break;
        sound_bank_test::g_ticks = startTicks + uint64_t(elapsed);
        context->Update(0.01f);
        Sleep(10);
    }
}

} // namespace sound_tone_rig
