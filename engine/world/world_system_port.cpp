#include "engine/world/world_system_port.h"

#include "engine/world/screen_space_cull.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "engine/world/world_reference_data.h"

void WorldSystemPort::ReleaseReferenceData()
{
    // The program's own store holds no package.
    GlobalReferenceData().Release(nullptr);
}

void WorldSystemPort::SetGlobalCulling(float screenArea, float innerRadiusSqr, float outerRadiusSqr)
{
    GetScreenSpaceCull().Set(screenArea, innerRadiusSqr, outerRadiusSqr);
}

CQWorldNode* WorldSystemPort::FindNodeByHash(CQMode_World* world, uint32_t nameHash)
{
    return world != nullptr ? world->FindNodeByHash(nameHash) : nullptr;
}

CQMode_World* WorldSystemPort::NodeWorld(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
}
