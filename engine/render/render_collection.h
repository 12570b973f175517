#pragma once
// The render records a frame's query hands out, kept per render bucket: the main view and each
// shadow-map stream own one collection, clear it, and fill it from the spatial trees of every
// loaded room of the world.

#include "maths/array.h"
#include "maths/frustum.h"

#include <cstdint>

class CQMode_World;
class CQSector;
struct ReferencePlane;

// The render world's and the shadow-map streams' collections.
constexpr uint8_t kRenderRecordBuckets = 11;
constexpr uint32_t kRenderRecordReserve = 100;
// Buckets (render records and spatial-tree items).
constexpr uint8_t kRenderBucketShadowCasters = 0;
constexpr uint8_t kRenderBucketScreenSpaceShadowLights = 1;
constexpr uint8_t kRenderBucketShadowMapLights = 2;
constexpr uint8_t kRenderBucketPlainLights = 3;
constexpr uint8_t kRenderBucketMatrixLights = 4;
constexpr uint8_t kRenderBucketProps = 5;
// The main view asks for buckets 0 to 8, a shadow-map stream for its casters.
constexpr uint32_t kMainViewBucketMask = 0x1FF;
constexpr uint32_t kShadowStreamBucketMask = 1u << kRenderBucketShadowCasters;
constexpr uint32_t kEveryItemMask = 255;

// One visible item: its payload and its distance from the reference plane (at least 0).
struct RenderRecord {
    void* payload;
    float distance;
    uint32_t reserved[2];
};

class RenderRecordCollection {
public:
    // The buckets with `reserve` records each; the collection stores itself in *owner (which
    // may be null). Buckets that cannot be had give one message and a collection of none.
    RenderRecordCollection(RenderRecordCollection** owner, uint8_t bucketCount, uint32_t reserve);
    ~RenderRecordCollection();
    RenderRecordCollection(const RenderRecordCollection&) = delete;
    RenderRecordCollection& operator=(const RenderRecordCollection&) = delete;

    // Empties every bucket; the storage stays.
    void Clear();
    // Queries the tree of every room (kind 32) of every sector, in the world's order, that is
    // active (0x20), loaded and visible (0x80) or outside portal visibility (0x400), with the
    // collection's frustum.
    void Collect(const ReferencePlane& reference, CQMode_World* world, uint32_t bucketMask, uint32_t itemMask);
    // Whether Collect looks at the sector.
    static bool SectorCollected(const CQSector* sector);

    // Appends a zeroed record to the bucket; nothing for a bucket the collection does not have.
    // Inline: a query appends every record it finds.
    void Append(uint8_t bucket, void* payload, float distance)
    {
        if (bucket < bucketCount_)
            buckets_[bucket].PushBack(RenderRecord{payload, distance, {0, 0}});
    }

    uint8_t BucketCount() const { return bucketCount_; }
    const CQArray<RenderRecord>& Bucket(uint8_t bucket) const { return buckets_[bucket]; }
    CQArray<RenderRecord>& Bucket(uint8_t bucket) { return buckets_[bucket]; }

    // The query parameters: the view frustum the trees are tested against.
    Frustum frustum = {};
    // The camera it was last filled for; the owner keeps it.
    const void* camera = nullptr;

private:
    uint8_t bucketCount_ = 0;
    CQArray<RenderRecord>* buckets_ = nullptr;
    RenderRecordCollection** owner_ = nullptr;
};
