// Unloading a world as it leaves the mode stack: every node back down through the load
// stages, the packages and package slots let go, the sectors the world made destroyed, and
// what loading and running built freed, so that the same world can load again or go.

#include "engine/designer/entity_class.h"
#include "engine/designer/stock_events.h"
#include "engine/resources/package_handler.h"
#include "engine/world/node_attachments.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace {

constexpr int kWorldViewports = 4;

template <typename Array>
bool Holds(const Array& array, CQSector* sector)
{
    for (uint32_t i = 0; i < array.Count(); ++i)
        if (array[i] == sector)
            return true;
    return false;
}

} // namespace

void CQMode_World::Unload()
{
    PushCurrentWorld(this);
    SendWorldDeletedEvent(this);
    // Resetting a node to the first load stage takes it out of its sector's lists, and with
    // it off the sector's first top-level node: each sector's ring is walked from the node it
    // started with, and given back to the sector so that the sector releases it.
    CQArray<CQWorldNode*, ArrayAllocDefaultHeap> tops;
    tops.Reserve(sectors.Count());
    for (uint32_t i = 0; i < sectors.Count(); ++i)
        tops.PushBack(sectors[i]->firstTopLevel);
    auto topOf = [&](uint32_t i) { return i < tops.Count() ? tops[i] : sectors[i]->firstTopLevel; };
    for (int stage = kWorldUnloadFirstStage; stage <= kWorldLastStage; ++stage) {
        // Once, before the first reset above the first stage: nodes, sectors, world objects
        // and the world's own designer data let go of what activation acquired.
        if (stage == kWorldUnloadFirstStage + 1) {
            for (uint32_t i = 0; i < sectors.Count(); ++i) {
                CQSector* sector = sectors[i];
                if (CQWorldNode* top = topOf(i))
                    top->DeactivateRing();
                sector->Unregister();
            }
            DeactivateWorldObjects();
            ReleaseResources();
        }
        for (uint32_t i = 0; i < sectors.Count(); ++i) {
            CQSector* sector = sectors[i];
            if (CQWorldNode* top = topOf(i))
                top->ResetStageRing(stage);
            sector->ReleaseCollisionNode();
        }
        OnUnloadStage(stage);
    }
    for (uint32_t i = 0; i < sectors.Count() && i < tops.Count(); ++i)
        sectors[i]->firstTopLevel = tops[i];
    tops.Reserve(0);
    CQPackageHandler* handler = g_packageHandler;
    const bool reservations = (worldFlags & kWorldClosing) == 0;
    if (reservations && handler != nullptr) {
        if (firstSector != nullptr && (worldFlags & kWorldPerSectorPackages) == 0) {
            if (PackageRecord* record = handler->FindPackageById(HashName(firstSector->packageName))) {
                record->flags |= kRecReleaseWhenUnused;
                firstSector->RequestPackage(0);
            }
        }
        for (PackageRecord*& record : listedPackages) {
            if (record == nullptr)
                continue;
            record->flags |= kRecReleaseWhenUnused;
            record = handler->RequestPackageRecord(record, 0, this, 1, nullptr);
        }
        SetExtraPackages(nullptr, 0);
    }
    ClearNodeTransfers();
    // The sectors the world made go, the first last; sectors other code added are only let go.
    while (sectors.Count() > 0) {
        CQSector* sector = sectors[sectors.Count() - 1];
        if (sector == firstSector && sectors.Count() > 1)
            sector = sectors[sectors.Count() - 2];
        RemoveSector(sector);
        sector->world = nullptr;
        if (Holds(madeSectors, sector)) {
            madeSectors.RemoveValue(sector);
            delete sector;
        }
    }
    // Made sectors lent to another world come back to be destroyed with their maker.
    while (madeSectors.Count() > 0) {
        CQSector* sector = madeSectors[madeSectors.Count() - 1];
        madeSectors.PopBack();
        if (sector->world != nullptr)
            sector->world->RemoveSector(sector);
        delete sector;
    }
    firstSector = nullptr;
    currentSector = nullptr;
    // The batches pointed into it; their behaviours went with the sectors.
    FreeSpriteStorage();
    spriteTableCounts[0] = spriteTableCounts[1] = spriteTableCounts[2] = 0;
    if (reservations && handler != nullptr) {
        if (SlotKindReserves(reservationKinds[0]))
            handler->FreeReservedSlot(HashNameExact(slotNames[0]));
        if (SlotKindReserves(reservationKinds[1]))
            handler->FreeReservedSlot(HashNameExact(slotNames[1]));
        if (audioKind == kSlotReserve)
            handler->FreeReservedSlot(HashNameExact(audioPackageName));
    }
    for (DynamicVertexArray& array : vertexArrays)
        array.Release();
    // No viewport stays in use; the index is left past the last.
    ReleaseViewports();
    currentViewport = kWorldViewports;
    ReleaseAttachmentPools();
    DeactivateWorldObjects();
    ReleaseWorldObjects();
    if (LoadState() != kWorldLoadWaiting) {
        SetLoadState(kWorldLoadStopped);
        reader.flags |= kWorldReadUnloaded;
    }
    ReleaseOwnBehaviours();
    PopCurrentWorld();
}
