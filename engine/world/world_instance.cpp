#include "engine/world/world_instance.h"

#include "engine/core/mode_stack.h"
#include "engine/registry/class_registry.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_referencing.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"
#include "platform/kernel/log/messages.h"

#include <cstring>
#include <new>

namespace {

constexpr Vector3 kNoPosition = {0.0f, 0.0f, 0.0f, 1.0f};
constexpr Quaternion kNoTurn = {0.0f, 0.0f, 0.0f, 1.0f};

void CopyName(char (&to)[kWorldInstanceNameLength], const char* from)
{
    size_t length = 0;
    if (from != nullptr)
        while (length < sizeof to - 1 && from[length] != 0)
            ++length;
    if (length > 0)
        std::memcpy(to, from, length);
    to[length] = 0;
}

// The sector's rooms resolve their sector lists and its portals their rooms in the world;
// with `volumes` the rooms rebuild their volumes too.
void ResolveRoomsAndPortals(CQSector* sector, CQMode_World* world, bool volumes)
{
    for (uint32_t i = 0; i < sector->KindCount(kBehaviourKindRoom); ++i) {
        auto* room = static_cast<CQBehaviourRoom*>(sector->KindAt(kBehaviourKindRoom, i));
        room->ResolveSectors(world);
        if (volumes)
            room->CreateRoomVolume(world);
    }
    for (uint32_t i = 0; i < sector->KindCount(kBehaviourKindPortal); ++i)
        static_cast<CQBehaviourPortal*>(sector->KindAt(kBehaviourKindPortal, i))->ResolveRooms(world);
}

void ResolveEveryRoomAndPortal(CQMode_World* world)
{
    for (uint32_t i = 0; i < world->SectorCount(); ++i)
        ResolveRoomsAndPortals(world->SectorAt(i), world, false);
}

// The pool's list element goes to the end of the other world's list; the pool stays current
// where it was.
void MovePoolEntry(AttachmentPool* pool, CQMode_World* from, CQMode_World* to)
{
    if (pool == nullptr)
        return;
    bool found = false;
    for (uint32_t i = 0; i < from->attachmentPools.Count() && !found; ++i)
        found = from->attachmentPools[i] == pool;
    if (!found)
        return;
    from->attachmentPools.RemoveValue(pool);
    to->attachmentPools.PushBack(pool);
}

// The world that made the sector: a placed sector still belongs to its own.
const CQMode_World* SectorMaker(const CQSector* sector)
{
    if (sector == nullptr)
        return nullptr;
    return sector->homeWorld != nullptr ? sector->homeWorld : sector->world;
}

// Referencing behaviours the sub-world kept for owners it lacked find them in the parent: each
// goes onto its owner there with its targets looked up in the parent, and binds its records.
void AdoptKeptReferences(CQMode_World* sub, CQMode_World* parent)
{
    for (uint32_t i = 0; i < sub->ownBehaviours.Count();) {
        CQBehaviour* kept = sub->ownBehaviours[i];
        if (kept == nullptr || kept->kind != kBehaviourKindNodeReferencing) {
            ++i;
            continue;
        }
        auto* referencing = static_cast<CQNodeReferencing*>(kept);
        CQWorldNode* owner = parent->FindNodeByHash(referencing->ownerHash);
        if (owner == nullptr) {
            ++i;
            continue;
        }
        // A second referencing behaviour on a node places as the one already there does.
        if (auto* present = static_cast<CQNodeReferencing*>(owner->GetBehaviour(kBehaviourKindNodeReferencing))) {
            referencing->context.accept = present->context.accept;
            referencing->context.flags = present->context.flags;
            referencing->context.passValue = present->context.passValue;
            referencing->context.options = present->context.options;
        }
        for (uint32_t r = referencing->RecordCount(); r-- > 0;) {
            ReferenceRecord* record = referencing->Record(r);
            record->target = parent->FindNodeByHash(record->targetHash);
        }
        if (owner->AddBehaviour(referencing) == 0) {
            // The node takes no more behaviours: it stays with the sub-world, by name.
            referencing->node = nullptr;
            for (uint32_t r = 0; r < referencing->RecordCount(); ++r)
                referencing->Record(r)->target = nullptr;
            ++i;
            continue;
        }
        sub->ownBehaviours.RemoveValue(kept);
        referencing->PrepareReferences();
    }
}

// Referencing behaviours on the parent's nodes whose records lead into the sub-world go back
// to it, keeping only the names of their owners and targets.
void ReturnKeptReferences(CQMode_World* sub, CQMode_World* parent)
{
    CQArray<CQNodeReferencing*, ArrayAllocDefaultHeap> leaving;
    for (uint32_t s = 0; s < parent->SectorCount(); ++s) {
        CQSector* sector = parent->SectorAt(s);
        for (uint32_t i = 0; i < sector->KindCount(kBehaviourKindNodeReferencing); ++i) {
            auto* referencing = static_cast<CQNodeReferencing*>(sector->KindAt(kBehaviourKindNodeReferencing, i));
            const ReferenceRecord* first = referencing->Record(0);
            if (first != nullptr && first->sector != nullptr && SectorMaker(first->sector) == sub)
                leaving.PushBack(referencing);
        }
    }
    for (uint32_t i = 0; i < leaving.Count(); ++i) {
        CQNodeReferencing* referencing = leaving[i];
        CQWorldNode* owner = referencing->node;
        if (owner == nullptr || owner->IsNone())
            continue;
        referencing->ownerHash = owner->NameHash();
        owner->RemoveBehaviour(referencing, 0, 0);
        referencing->node = nullptr;
        for (uint32_t r = referencing->RecordCount(); r-- > 0;) {
            ReferenceRecord* record = referencing->Record(r);
            record->targetHash = record->target != nullptr ? record->target->NameHash() : 0;
            record->target = nullptr;
        }
        sub->ownBehaviours.PushBack(referencing);
    }
}

} // namespace

WorldInstance::WorldInstance() : position(kNoPosition), orientation(kNoTurn) {}

WorldInstance::~WorldInstance()
{
    Cancel();
}

void WorldInstance::Init(const char* sector, const char* worldName, CQMode_World* parentWorld,
                         const Vector3* at, const Quaternion* turn)
{
    CopyName(sectorName, sector);
    CopyName(name, worldName);
    parent = parentWorld;
    position = at != nullptr ? *at : kNoPosition;
    orientation = turn != nullptr ? *turn : kNoTurn;
}

void WorldInstance::Start()
{
    if (state != kInstanceStopped || world != nullptr)
        return;
    if (g_modeStack == nullptr) {
        bkMessage("WorldInstance::Start: no mode stack; world \"%s\" not started\n", name);
        return;
    }
    auto* made = static_cast<CQMode*>(CreateModeByHash(HashName("CQMode_World"), nullptr, nullptr, nullptr, nullptr));
    if (made == nullptr || (made->modeFlags & kModeFlagWorld) == 0) {
        bkMessage("WorldInstance::Start: no world class; world \"%s\" not started\n", name);
        if (made != nullptr)
            made->Release();
        return;
    }
    auto* sub = static_cast<CQMode_World*>(made);
    sub->SetWorldName(name, nullptr, 0);
    // Update only: the parent world draws the sectors and takes the input.
    sub->worldFlags |= kWorldUpdateOnly;
    sub->AddRef();
    sub->CQMode::modeFlags |= kModeFlagNeverPopped;
    if (g_modeStack->QueuePushMode(nullptr, sub, kModePushAbove, 0) == 0) {
        // Neither the stack nor the instance keeps it.
        sub->Release();
        sub->Release();
        return;
    }
    world = sub;
    state = kInstanceLoading;
}

bool WorldInstance::CheckLoaded()
{
    if (state == kInstanceLoaded || state == kInstancePlaced)
        return true;
    if (state != kInstanceLoading || world == nullptr || world->LoadState() != kWorldLoadRunning)
        return false;
    // From now on the parent world drives the sectors.
    world->SetCallbackMask(0, kModeKindBit(kModeCallbackUpdate));
    auto isFirst = [&](const CQSector* sector) {
        return sector == world->firstSector || (sector->sectorFlags & kSectorFirst) != 0;
    };
    if (sectorName[0] != 0) {
        // The sub-world's first sector governs its packages: it never leaves it.
        CQSector* sector = world->FindSectorByName(sectorName);
        if (sector == nullptr || isFirst(sector))
            return false;
        sectors[0] = sector;
        sectorCount = 1;
        sector->MoveTopLevelNodes(&position, &orientation);
        state = kInstanceLoaded;
        return true;
    }
    for (uint32_t i = 0; i < world->SectorCount() && sectorCount < kWorldInstanceSectors; ++i) {
        CQSector* sector = world->SectorAt(i);
        if (isFirst(sector))
            continue;
        sectors[sectorCount++] = sector;
        sector->MoveTopLevelNodes(&position, &orientation);
    }
    if (sectorCount > 0)
        state = kInstanceLoaded;
    return state == kInstanceLoaded;
}

void WorldInstance::Place()
{
    if (state != kInstanceLoaded || parent == nullptr || world == nullptr)
        return;
    for (int i = 0; i < sectorCount; ++i) {
        CQSector* sector = sectors[i];
        sector->MoveToWorld(parent);
        ResolveRoomsAndPortals(sector, parent, true);
        sector->CreateCollisionNode(parent);
    }
    state = kInstancePlaced;
    ResolveEveryRoomAndPortal(parent);
    AdoptKeptReferences(world, parent);
    MovePoolEntry(world->attachmentPool, world, parent);
}

void WorldInstance::Unplace()
{
    if (state != kInstancePlaced || parent == nullptr || world == nullptr)
        return;
    parent->SendNodesHome(world);
    for (int i = 0; i < sectorCount; ++i)
        sectors[i]->MoveToWorld(world);
    ReturnKeptReferences(world, parent);
    // The pool the sub-world lent the parent goes back with its nodes.
    MovePoolEntry(world->attachmentPool, parent, world);
    // The parent's rooms and portals let go of the rooms and sectors that left with it.
    ResolveEveryRoomAndPortal(parent);
    state = kInstanceLoaded;
}

void WorldInstance::ReleaseWorld()
{
    if (world == nullptr)
        return;
    CQMode_World* sub = world;
    world = nullptr;
    // The removal waits for the stack's next actions: the parent may be stopping it from
    // inside its own callback, while the stack walks its modes. Until then the sub-world
    // gets no callbacks.
    if (g_modeStack != nullptr)
        g_modeStack->QueueRemove(sub, 0);
    sub->Release();
}

void WorldInstance::StopLoading()
{
    ReleaseWorld();
    state = kInstanceStopped;
}

void WorldInstance::Stop()
{
    if (state == kInstanceLoading) {
        StopLoading();
        return;
    }
    if (state == kInstancePlaced)
        Unplace();
    ReleaseWorld();
    for (CQSector*& sector : sectors)
        sector = nullptr;
    sectorCount = 0;
    state = kInstanceStopped;
}

void WorldInstance::Cancel()
{
    if (state == kInstancePlaced)
        Unplace();
    if (state != kInstanceStopped || world != nullptr)
        Stop();
}

bool WorldInstanceNamed(const WorldInstance& instance, const char* name)
{
    // The instance keeps 39 characters of the name it was made for: a longer name must still
    // find it, or every visit of the room would start another sub-world.
    return name != nullptr && bkStrICmp(instance.name, name, kWorldInstanceNameLength - 1) == 0;
}

int WorldInstanceRing::Count() const
{
    int count = 0;
    for (const WorldInstanceElement* e = First(); e != nullptr; e = Next(e))
        ++count;
    return count;
}

WorldInstanceElement* WorldInstanceRing::Find(const char* name) const
{
    for (WorldInstanceElement* e = First(); e != nullptr; e = Next(e))
        if (WorldInstanceNamed(e->instance, name))
            return e;
    return nullptr;
}

void WorldInstanceRing::Append(WorldInstanceElement* element)
{
    WorldInstanceLinks* last = head_.prev;
    element->prev = last;
    element->next = &head_;
    last->next = element;
    head_.prev = element;
}

void WorldInstanceRing::Unlink(WorldInstanceElement* element)
{
    element->prev->next = element->next;
    element->next->prev = element->prev;
    element->next = element;
    element->prev = element;
}

void WorldInstanceRing::Clear()
{
    while (WorldInstanceElement* element = First()) {
        Unlink(element);
        element->instance.Cancel();
        delete element;
    }
}

namespace {

bool RoomHoldsSectorOf(const WorldInstance& instance, const CQSector* roomSector)
{
    for (int i = 0; i < instance.sectorCount; ++i)
        if (roomSector != nullptr && instance.sectors[i] == roomSector)
            return true;
    return false;
}

bool RoomNames(const CQBehaviourRoom* room, const WorldInstance& instance)
{
    for (int32_t i = 0; i < room->instanceNameCount; ++i)
        if (WorldInstanceNamed(instance, room->instanceNames[i]))
            return true;
    return false;
}

} // namespace

void CQMode_World::ProcessWorldInstances(CQBehaviourRoom* room)
{
    if (room == nullptr || room->instanceNameCount <= 0 || room->instanceNames == nullptr)
        return;
    const CQSector* roomSector = room->Sector();
    for (WorldInstanceElement* e = activeInstances.First(); e != nullptr;) {
        WorldInstanceElement* next = activeInstances.Next(e);
        if (!RoomHoldsSectorOf(e->instance, roomSector) && !RoomNames(room, e->instance)) {
            StopWorldInstance(&e->instance);
            WorldInstanceRing::Unlink(e);
            parkedInstances.Append(e);
        }
        e = next;
    }
    for (int32_t i = 0; i < room->instanceNameCount; ++i) {
        const char* name = room->instanceNames[i];
        if (name == nullptr || activeInstances.Find(name) != nullptr)
            continue;
        if (WorldInstanceElement* parked = parkedInstances.Find(name)) {
            parked->instance.Start();
            WorldInstanceRing::Unlink(parked);
            activeInstances.Append(parked);
            continue;
        }
        auto* made = new (std::nothrow) WorldInstanceElement;
        if (made == nullptr) {
            bkMessage("CQMode_World::ProcessWorldInstances: no memory for world instance \"%s\"\n", name);
            continue;
        }
        made->instance.Init(nullptr, name, this, nullptr, nullptr);
        made->instance.Start();
        activeInstances.Append(made);
    }
}

void CQMode_World::PlaceWorldInstance(WorldInstance* instance)
{
    instance->Place();
    if (instance->State() != kInstancePlaced)
        return;
    for (int i = 0; i < instance->sectorCount; ++i)
        instance->sectors[i]->SetWanted(1, 0);
}

void CQMode_World::StopWorldInstance(WorldInstance* instance)
{
    instance->Stop();
}

void CQMode_World::UpdateWorldInstances()
{
    for (WorldInstanceElement* e = activeInstances.First(); e != nullptr; e = activeInstances.Next(e))
        if (e->instance.State() != kInstancePlaced && e->instance.CheckLoaded())
            PlaceWorldInstance(&e->instance);
}

void CQMode_World::ReleaseWorldInstances()
{
    activeInstances.Clear();
    parkedInstances.Clear();
}

void NodeTransferEntry::Set(CQWorldNode* newNode, CQSector* sector)
{
    if (node != nullptr)
        node->Release();
    node = newNode;
    if (newNode == nullptr) {
        homeSector = nullptr;
        return;
    }
    ++newNode->RefCount();
    homeSector = sector != nullptr ? sector : newNode->Sector();
}

CQMode_World* NodeTransferEntry::GetHomeWorld() const
{
    return homeSector != nullptr ? homeSector->homeWorld : nullptr;
}

void CQMode_World::TrackNodeTransfer(CQWorldNode* node, CQSector* oldSector, CQSector* newSector)
{
    if (node == nullptr || oldSector == nullptr || newSector == nullptr || oldSector->homeWorld == newSector->homeWorld)
        return;
    for (uint32_t i = 0; i < nodeTransfers.Count(); ++i) {
        NodeTransferEntry& entry = nodeTransfers[i];
        if (entry.node != node)
            continue;
        // Home again: the record goes.
        if (entry.GetHomeWorld() == newSector->homeWorld) {
            entry.Set(nullptr, nullptr);
            nodeTransfers.EraseRange(&entry, &entry);
        }
        return;
    }
    if (nodeTransfers.Count() == nodeTransfers.Capacity())
        nodeTransfers.Reserve(nodeTransfers.Capacity() + kNodeTransferGrowth);
    if (nodeTransfers.Count() == nodeTransfers.Capacity())
        return;
    NodeTransferEntry entry{nullptr, nullptr};
    entry.Set(node, oldSector);
    nodeTransfers.PushBack(entry);
}

void CQMode_World::SendNodesHome(CQMode_World* subWorld)
{
    uint32_t i = 0;
    while (i < nodeTransfers.Count()) {
        const NodeTransferEntry entry = nodeTransfers[i];
        const CQSector* now = entry.node != nullptr ? entry.node->Sector() : nullptr;
        const bool homeThere = entry.GetHomeWorld() == subWorld;
        const bool nowThere = now != nullptr && now->homeWorld == subWorld;
        if (!homeThere && !nowThere) {
            ++i;
            continue;
        }
        const uint32_t before = nodeTransfers.Count();
        if (now != nullptr && entry.homeSector != nullptr)
            entry.node->Reparent(nullptr, nullptr, 0, entry.homeSector);
        if (nodeTransfers.Count() == before - 1)
            continue;
        // The move did not settle the record (or moved others): the table is read again, and
        // a record that still cannot go home is dropped so the scan ends.
        if (nodeTransfers.Count() >= before && i < nodeTransfers.Count() && nodeTransfers[i].node == entry.node) {
            nodeTransfers[i].Set(nullptr, nullptr);
            nodeTransfers.EraseRange(&nodeTransfers[i], &nodeTransfers[i]);
        }
        i = 0;
    }
}

void CQMode_World::ClearNodeTransfers()
{
    for (uint32_t i = 0; i < nodeTransfers.Count(); ++i)
        nodeTransfers[i].Set(nullptr, nullptr);
    nodeTransfers.Reserve(0);
}
