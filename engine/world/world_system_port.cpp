#include "engine/world/world_system_port.h"

#include "engine/core/mode_stack.h"
#include "engine/world/light_set.h"
#include "engine/world/screen_space_cull.h"
#include "engine/world/world_creation.h"
#include "engine/world/world_frame.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "engine/world/world_reference_data.h"
#include "platform/kernel/log/messages.h"

void WorldSystemPort::ReleaseReferenceData()
{
    // The program's own store holds no package.
    GlobalReferenceData().Release(nullptr);
}

CQMode_World* WorldSystemPort::RunningWorldMode()
{
    if (g_modeStack == nullptr)
        return nullptr;
    for (int i = g_modeStack->Count() - 1; i >= 0; --i) {
        CQMode* mode = g_modeStack->At(i);
        if (mode == nullptr || (mode->modeFlags & kModeFlagWorld) == 0)
            continue;
        auto* world = static_cast<CQMode_World*>(mode);
        if (world->LoadState() == kWorldLoadRunning)
            return world;
    }
    return nullptr;
}

void WorldSystemPort::SetWorldClassName(const char* className)
{
    ::SetWorldClassName(className);
}

void WorldSystemPort::FindOrCreateWorld(const char* name, const char* folder, int creationMode)
{
    if (OpenWorld(nullptr, 0, name, folder, creationMode) == nullptr)
        bkMessage("FindOrCreateWorld: world \"%s\" not opened\n", name != nullptr ? name : "");
}

void WorldSystemPort::SetGlobalCulling(float screenArea, float innerRadiusSqr, float outerRadiusSqr)
{
    GetScreenSpaceCull().Set(screenArea, innerRadiusSqr, outerRadiusSqr);
}

void WorldSystemPort::AllocVisibleLights(int count)
{
    AllocLightCandidates(count);
}

void WorldSystemPort::FreeVisibleLights()
{
    FreeLightCandidates();
}

CQWorldNode* WorldSystemPort::FindNodeByHash(CQMode_World* world, uint32_t nameHash)
{
    return world != nullptr ? world->FindNodeByHash(nameHash) : nullptr;
}

CQMode_World* WorldSystemPort::NodeWorld(CQWorldNode* node)
{
    return node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
}

void WorldSystemPort::QueueActorForPass(CQActorInstance* instance)
{
    CQMode_World* world = StaticVisibilityTaskWorld();
    if (world == nullptr && g_currentWorld != nullptr && (g_currentWorld->modeFlags & kModeFlagWorld))
        world = GetCurrentWorld();
    if (world != nullptr)
        world->QueueActorForPass(instance);
}

void WorldSystemPort::RefreshNodeReference(CQNodeReference* reference, CQWorldNode* context)
{
    if (reference != nullptr)
        reference->Refresh(context);
}
