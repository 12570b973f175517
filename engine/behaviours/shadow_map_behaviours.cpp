#include "engine/behaviours/shadow_map_behaviours.h"

#include "engine/world/world_mode.h"

namespace {

template <class T>
void CopyBit(const T& from, CQBehaviour* target, uint32_t T::*flags, uint32_t bit)
{
    auto* to = dynamic_cast<T*>(target);
    if (to == nullptr || to == &from)
        return;
    to->*flags = (to->*flags & ~bit) | (from.*flags & bit);
}

} // namespace

void ShadowMapCaster::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode, const AllocParams* params)
{
    CopyBit(*this, target, &ShadowMapCaster::casterFlags, kShadowCasts);
    CQBehaviour::CopyTo(target, sector, targetNode, params);
}

int ShadowMapReceiver::Notify(CQMode_World* world, int stage)
{
    if (stage == 0 && world != nullptr && nodeNameHash != 0)
        lightNode = world->FindNodeByHash(nodeNameHash);
    return CQBehaviourShadowMapReceiver::Notify(world, stage);
}

void ShadowMapReceiver::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                               const AllocParams* params)
{
    CopyBit(*this, target, &ShadowMapReceiver::receiverFlags, kShadowReceives);
    CQBehaviourShadowMapReceiver::CopyTo(target, sector, targetNode, params);
}
