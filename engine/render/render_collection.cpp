#include "engine/render/render_collection.h"

#include "engine/render/spatial_tree.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <new>

RenderRecordCollection::RenderRecordCollection(RenderRecordCollection** owner, uint8_t bucketCount, uint32_t reserve)
    : owner_(owner)
{
    if (owner_ != nullptr)
        *owner_ = this;
    if (bucketCount == 0)
        return;
    void* block = bkAlloc(sizeof(CQArray<RenderRecord>) * bucketCount, &MemoryCategoryTable[kMemCategoryDefault],
                          kAllocKindRaw, alignof(CQArray<RenderRecord>), __FILE__, __LINE__);
    if (block == nullptr) {
        bkMessage("RenderRecordCollection: no room for %u buckets; nothing is collected\n", unsigned(bucketCount));
        return;
    }
    buckets_ = static_cast<CQArray<RenderRecord>*>(block);
    for (uint32_t b = 0; b < bucketCount; ++b) {
        new (&buckets_[b]) CQArray<RenderRecord>;
        buckets_[b].Reserve(reserve);
    }
    bucketCount_ = bucketCount;
}

RenderRecordCollection::~RenderRecordCollection()
{
    for (uint32_t b = 0; b < bucketCount_; ++b)
        buckets_[b].~CQArray<RenderRecord>();
    if (buckets_ != nullptr)
        bkFree(buckets_, 0);
    if (owner_ != nullptr && *owner_ == this)
        *owner_ = nullptr;
}

void RenderRecordCollection::Clear()
{
    for (uint32_t b = 0; b < bucketCount_; ++b)
        buckets_[b].Clear();
}

bool RenderRecordCollection::SectorCollected(const CQSector* sector)
{
    if (sector == nullptr || (sector->sectorFlags & kSectorActive) == 0 || !sector->IsLoaded())
        return false;
    return (sector->sectorFlags & (kSectorNoPortalVisibility | kSectorVisible)) != 0;
}

void RenderRecordCollection::Collect(const ReferencePlane& reference, CQMode_World* world, uint32_t bucketMask,
                                     uint32_t itemMask)
{
    if (world == nullptr)
        return;
    const uint32_t sectors = world->SectorCount();
    for (uint32_t s = 0; s < sectors; ++s) {
        CQSector* sector = world->SectorAt(s);
        if (!SectorCollected(sector))
            continue;
        const uint32_t rooms = sector->KindCount(kBehaviourKindRoom);
        for (uint32_t r = 0; r < rooms; ++r) {
            auto* room = static_cast<CQBehaviourRoom*>(sector->KindAt(kBehaviourKindRoom, r));
            if (room != nullptr && room->spatialTree != nullptr)
                room->spatialTree->Query(frustum, reference, this, bucketMask, itemMask);
        }
    }
}
