// Light selection: the world chooses, for each lit object and for the camera, the few lights
// that reach it, nearest first relative to each light's range, and fades lights in and out of
// the set over several gatherings.

#include "engine/behaviours/light_behaviour.h"
#include "engine/world/light_set.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/log/messages.h"

#include <cstring>
#include <new>

LightSet* CQMode_World::CreateLightSet(uint8_t maxLights, uint8_t fadeStep)
{
    const size_t bytes = sizeof(LightSet) + size_t(maxLights) * sizeof(LightSetEntry);
    void* block = ::operator new(bytes, std::nothrow);
    if (block == nullptr) {
        bkMessage("CQMode_World::CreateLightSet: no memory for %d lights\n", int(maxLights));
        return nullptr;
    }
    std::memset(block, 0, bytes);
    auto* set = static_cast<LightSet*>(block);
    set->maxLights = maxLights;
    set->fadeStep = fadeStep;
    set->fresh = 1;
    return set;
}

void CQMode_World::ResetLightSet(LightSet* set)
{
    set->count = 0;
    set->fresh = 1;
}

void DestroyLightSet(LightSet* set)
{
    ::operator delete(set);
}
