#include "engine/world/world_mode.h"

#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "platform/kernel/log/messages.h"

namespace {

CQMode_World* g_worldStack[kCurrentWorldDepth];
int g_worldDepth = 0;
CQMode_World* g_currentWorld = nullptr;

} // namespace

CQMode_World::CQMode_World(const char* name) : CQMode(name), PackageOwner{kModeFlagWorld}
{
    CQMode::modeFlags |= kModeFlagWorld;
}

CQMode_World::~CQMode_World()
{
    sectors.Reserve(0);
}

void CQMode_World::AddSector(CQSector* sector)
{
    sectors.PushBack(sector);
    if (firstSector == nullptr)
        firstSector = sector;
}

void CQMode_World::RemoveSector(CQSector* sector)
{
    sectors.RemoveValue(sector);
    if (firstSector == sector)
        firstSector = nullptr;
    if (currentSector == sector)
        currentSector = nullptr;
}

void CQMode_World::ProcessDeleteQueue()
{
    while (CQWorldNode* node = pendingDelete.Resolve()) {
        pendingDelete = node->NextPendingDelete();
        node->NextPendingDelete() = kNoNode;
        node->ReleaseNow();
    }
    pendingDelete = kNoNode;
}

CQWorldNode* CQMode_World::FindNodeByHash(uint32_t)
{
    return nullptr;
}

CQMode_World* GetCurrentWorld()
{
    return g_currentWorld;
}

void PushCurrentWorld(CQMode_World* world)
{
    if (g_worldDepth >= kCurrentWorldDepth) {
        bkMessage("PushCurrentWorld: more than %d worlds pushed\n", kCurrentWorldDepth);
        return;
    }
    g_worldStack[g_worldDepth++] = g_currentWorld;
    g_currentWorld = world;
}

void PopCurrentWorld()
{
    if (g_worldDepth == 0)
        return;
    g_currentWorld = g_worldStack[--g_worldDepth];
}
