// Where the world's view is: the current sector and room, the environment they give the
// display context and the sectors a room wants loaded.

#include "engine/core/display_context.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"

namespace {

// Display-context values blend over the environment's blend time, given in seconds.
constexpr float kFramesPerSecond = 60.0f;
constexpr int kBlendFromCurrent = 1;

void ApplyEnvironment(CQDisplayContext* context, bool fog, const uint8_t* fogColour, float fogNear, float fogFar,
                      const uint8_t* clearColour, float time)
{
    if (fog)
        context->flags |= kDisplayContextFog;
    else
        context->flags &= ~kDisplayContextFog;
    context->SetFogColour(fogColour[0], fogColour[1], fogColour[2], kBlendFromCurrent, time);
    context->SetFogRange(fogNear, fogFar, kBlendFromCurrent, time);
    context->SetClearColour(clearColour[0], clearColour[1], clearColour[2], clearColour[3], kBlendFromCurrent, time);
}

// The world whose sector it is: a sector placed into another world still belongs to its own.
const CQMode_World* OwningWorld(const CQSector* sector)
{
    if (sector == nullptr)
        return nullptr;
    return sector->homeWorld != nullptr ? sector->homeWorld : sector->world;
}

} // namespace

int CQMode_World::SetCurrentSector(CQSector* sector)
{
    if (sector == currentSector)
        return 0;
    if (displayContext != nullptr && sector != nullptr) {
        const CQSector* source = (sector->sectorFlags & kSectorOwnEnvironment) || firstSector == nullptr
                                     ? sector
                                     : firstSector;
        // The first sector entered sets its environment at once; later ones blend over the
        // entered sector's own time, wherever the environment comes from.
        const float time = currentSector == nullptr ? 0.0f : sector->blendTime * kFramesPerSecond;
        ApplyEnvironment(displayContext, (source->sectorFlags & kSectorFog) != 0, source->fogColour, source->fogNear,
                         source->fogFar, source->clearColour, time);
    }
    currentSector = sector;
    return 1;
}

int CQMode_World::SetCurrentRoom(CQBehaviourRoom* room)
{
    if (room == currentRoom)
        return 0;
    if (currentRoom != nullptr && currentRoom->kind == kBehaviourKindRoom) {
        auto* old = static_cast<CQBehaviourRoom*>(currentRoom);
        RunRoomList(old->exitList, old, this);
    }
    if (room != nullptr) {
        RunRoomList(room->enterList, room, this);
        if (CQSector* sector = room->Sector())
            SetCurrentSector(sector);
        ApplyRoomSectors(room);
        if (worldFlags & kWorldRoomsRunInstances)
            ProcessWorldInstances(room);
    }
    currentRoom = room;
    hasCurrentRoom = room != nullptr;
    currentRoomSectors = room != nullptr ? room->sectors : nullptr;
    currentRoomSectorCount = room != nullptr ? room->sectorCount : 0;
    ApplyRoomEnvironment();
    return 1;
}

void CQMode_World::ApplyRoomEnvironment()
{
    if (displayContext == nullptr || currentRoom == nullptr || currentRoom->kind != kBehaviourKindRoom)
        return;
    const auto* room = static_cast<const CQBehaviourRoom*>(currentRoom);
    if (!(room->roomFlags & kRoomOwnEnvironment))
        return;
    ApplyEnvironment(displayContext, (room->roomFlags & kRoomFog) != 0, room->fogColour, room->fogNear, room->fogFar,
                     room->clearColour, room->blendTime * kFramesPerSecond);
}

void CQMode_World::ApplyRoomSectors(CQBehaviourRoom* room)
{
    if (room == nullptr || room->sectorCount <= 0)
        return;
    const CQMode_World* ownWorld = OwningWorld(room->Sector());
    const int listed = room->sectorCount < kRoomMaxSectors ? room->sectorCount : kRoomMaxSectors;
    for (uint32_t i = 0; i < SectorCount(); ++i) {
        CQSector* sector = SectorAt(i);
        bool wanted = (sector->sectorFlags & kSectorAlwaysWanted) != 0;
        for (int k = 0; k < listed && !wanted; ++k)
            wanted = room->sectors[k] == sector;
        if (wanted)
            sector->SetWanted(1, 0);
        else if (OwningWorld(sector) == ownWorld)
            sector->SetWanted(0, 0);
    }
}
